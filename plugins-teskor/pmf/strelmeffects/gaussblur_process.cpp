// The arithmetic of gaussianblur: rows blurred across into a ring of 2 radius + 1 rows, each
// output row then summed down from the ring, so that the work stays in the cache. The sums run
// over whole rows of floats, which the compiler vectorises, in a clone for Haswell's AVX2 and
// FMA beside the baseline one.

#include "plugins-teskor/pmf/strelmeffects/gaussblur_process.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define PMF_GAUSSBLUR_CLONES __attribute__((target_clones("arch=haswell", "default")))
#else
#define PMF_GAUSSBLUR_CLONES
#endif

namespace pmf::strelmeffects {
namespace {

// sums[x] += weight * row[x] for |count| samples.
PMF_GAUSSBLUR_CLONES void add_weighted(float *sums, const float *row, float weight, int count) {
  for (int x = 0; x < count; ++x)
    sums[x] += weight * row[x];
}

// sums[x] += weight * (a[x] + b[x]) for |count| samples: two taps of the same weight.
PMF_GAUSSBLUR_CLONES void add_weighted_pair(float *sums, const float *a, const float *b,
                                            float weight, int count) {
  for (int x = 0; x < count; ++x)
    sums[x] += weight * (a[x] + b[x]);
}

// |target| (|count| samples |step| bytes apart) from |sums|, or 2 |source| - |sums| when
// sharpening, clamped and rounded.
PMF_GAUSSBLUR_CLONES void store_row(guint8 *target, int step, const guint8 *source, int source_step,
                                    const float *sums, int count, bool sharpen) {
  for (int x = 0; x < count; ++x) {
    const float value = sharpen ? 2.0f * source[x * source_step] - sums[x] : sums[x];
    target[x * step] = guint8(int(std::clamp(value, 0.0f, 255.0f) + 0.5f));
  }
}

}  // namespace

GaussianBlur::GaussianBlur(double sigma)
    : sigma_(sigma), radius_(int(std::ceil(3.0 * std::fabs(sigma)))), sharpen_(sigma < 0) {
  weights_.resize(std::size_t(2 * radius_ + 1));
  double total = 0;
  for (int k = -radius_; k <= radius_; ++k) {
    const double w = radius_ == 0 ? 1.0 : std::exp(-double(k) * k / (2.0 * sigma * sigma));
    weights_[std::size_t(k + radius_)] = float(w);
    total += w;
  }
  for (float &w : weights_)
    w = float(w / total);
}

void GaussianBlur::blur_row(const PmfVideoComponent &in, int y, float *target) {
  const guint8 *source = in.data + std::size_t(y) * std::size_t(in.row_stride);
  float *row = padded_.data();
  const float first = source[0], last = source[(in.width - 1) * in.pixel_stride];
  std::fill(row, row + radius_, first);
  for (int x = 0; x < in.width; ++x)
    row[radius_ + x] = source[x * in.pixel_stride];
  std::fill(row + radius_ + in.width, row + 2 * radius_ + in.width, last);
  // The weights are symmetric: the taps either side of the centre go in pairs.
  std::fill(target, target + in.width, 0.0f);
  add_weighted(target, row + radius_, weights_[std::size_t(radius_)], in.width);
  for (int k = 0; k < radius_; ++k)
    add_weighted_pair(target, row + k, row + 2 * radius_ - k, weights_[std::size_t(k)], in.width);
}

void GaussianBlur::run(const PmfVideoComponent &in, const PmfVideoComponent &out) {
  const int width = in.width, height = in.height, taps = 2 * radius_ + 1;
  padded_.resize(std::size_t(width + 2 * radius_));
  rows_.resize(std::size_t(width) * std::size_t(taps));
  sums_.resize(std::size_t(width));
  auto ring_row = [&](int y) { return &rows_[std::size_t(y % taps) * std::size_t(width)]; };
  int blurred = 0;  // rows blurred across so far
  for (int y = 0; y < height; ++y) {
    for (; blurred <= std::min(height - 1, y + radius_); ++blurred)
      blur_row(in, blurred, ring_row(blurred));
    std::fill(sums_.begin(), sums_.end(), 0.0f);
    add_weighted(sums_.data(), ring_row(y), weights_[std::size_t(radius_)], width);
    for (int k = 0; k < radius_; ++k) {
      const int above = std::max(y + k - radius_, 0), below = std::min(y + radius_ - k, height - 1);
      add_weighted_pair(sums_.data(), ring_row(above), ring_row(below), weights_[std::size_t(k)],
                        width);
    }
    store_row(out.data + std::size_t(y) * std::size_t(out.row_stride), out.pixel_stride,
              in.data + std::size_t(y) * std::size_t(in.row_stride), in.pixel_stride, sums_.data(),
              width, sharpen_);
  }
}

}  // namespace pmf::strelmeffects
