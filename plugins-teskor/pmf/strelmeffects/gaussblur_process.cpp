// The arithmetic of gaussianblur: rows blurred across into a ring of 2 radius + 1 rows, each
// output row then summed down from the ring, so that the work stays in the cache. Both passes
// are the same symmetric weighted sum of 2 radius + 1 rows of 16-bit samples with 7 fraction
// bits: the samples either side of the centre added in pairs (which fits 16 bits) and scaled
// by the high half of their product with the weight. The sum runs in AVX2 over 16 samples at a
// time where the processor has it, in the plain loop otherwise, with the same results.

#include "plugins-teskor/pmf/strelmeffects/gaussblur_process.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define PMF_GAUSSBLUR_AVX2 1
#endif

namespace pmf::strelmeffects {
namespace {

constexpr int kFractionBits = 7;

inline std::uint16_t scaled(std::uint16_t pair, std::uint16_t weight) {
  return std::uint16_t((std::uint32_t(pair) * weight) >> 16);
}

#ifdef PMF_GAUSSBLUR_AVX2
const bool kHaveAvx2 = __builtin_cpu_supports("avx2");

// symmetric_sum's first samples in runs of 16; returns how many it did.
__attribute__((target("avx2"))) int symmetric_sum_avx2(const std::uint16_t *const *taps,
                                                       const std::uint16_t *weights, int radius,
                                                       std::uint16_t *out, int count) {
  int x = 0;
  for (; x + 16 <= count; x += 16) {
    __m256i sum = _mm256_setzero_si256();
    for (int k = 0; k <= radius; ++k) {
      const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(taps[k] + x));
      const __m256i b =
          _mm256_loadu_si256(reinterpret_cast<const __m256i *>(taps[2 * radius - k] + x));
      sum = _mm256_add_epi16(
          sum, _mm256_mulhi_epu16(_mm256_add_epi16(a, b), _mm256_set1_epi16(short(weights[k]))));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + x), sum);
  }
  return x;
}

// 16 samples |step| (1 or 4) bytes apart from |source|, with 7 fraction bits. With a step of 4
// it reads 64 bytes, up to the sample after the 16th.
__attribute__((target("avx2"))) __m256i load_samples(const guint8 *source, int step) {
  if (step == 1)
    return _mm256_slli_epi16(
        _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(source))),
        kFractionBits);
  const __m256i low_bytes = _mm256_set1_epi32(0xff);
  const __m256i first =
      _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(source)), low_bytes);
  const __m256i second = _mm256_and_si256(
      _mm256_loadu_si256(reinterpret_cast<const __m256i *>(source + 32)), low_bytes);
  // The pack interleaves the 128-bit lanes of the two; the permutation puts them back in order.
  return _mm256_slli_epi16(_mm256_permute4x64_epi64(_mm256_packus_epi32(first, second), 0xd8),
                           kFractionBits);
}

// 16 samples (0 to 255 in 16-bit lanes) to |target|, |step| (1 or 4) bytes apart, the bytes
// between kept. With a step of 4 it rewrites 64 bytes, up to the sample after the 16th.
__attribute__((target("avx2"))) void store_samples(guint8 *target, int step, __m256i samples) {
  const __m128i first = _mm256_castsi256_si128(samples);
  const __m128i second = _mm256_extracti128_si256(samples, 1);
  if (step == 1) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(target), _mm_packus_epi16(first, second));
    return;
  }
  const __m256i low_bytes = _mm256_set1_epi32(0xff);
  auto *at = reinterpret_cast<__m256i *>(target);
  _mm256_storeu_si256(
      at, _mm256_blendv_epi8(_mm256_loadu_si256(at), _mm256_cvtepu16_epi32(first), low_bytes));
  _mm256_storeu_si256(at + 1, _mm256_blendv_epi8(_mm256_loadu_si256(at + 1),
                                                 _mm256_cvtepu16_epi32(second), low_bytes));
}

// How many samples of a row of |count|, |step| bytes apart, load_samples and store_samples
// take in runs of 16 without reaching past the row: none for steps they don't know.
int vector_samples(int step, int count) {
  if (!kHaveAvx2 || (step != 1 && step != 4))
    return 0;
  return step == 1 ? count / 16 * 16 : (count - 1) / 16 * 16;
}

// The first of |count| samples |step| bytes apart from |source| into |row|, with 7 fraction
// bits, in runs of 16; returns how many it did.
__attribute__((target("avx2"))) int load_row_avx2(const guint8 *source, int step, int count,
                                                  std::uint16_t *row) {
  const int vectors = vector_samples(step, count);
  for (int x = 0; x < vectors; x += 16)
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(row + x),
                        load_samples(source + x * step, step));
  return vectors;
}
#endif

// out[x] = the sum over k of scaled(taps[k][x] + taps[2 radius - k][x], weights[k]), k from 0
// to radius, for |count| samples.
void symmetric_sum(const std::uint16_t *const *taps, const std::uint16_t *weights, int radius,
                   std::uint16_t *out, int count) {
  int x = 0;
#ifdef PMF_GAUSSBLUR_AVX2
  if (kHaveAvx2)
    x = symmetric_sum_avx2(taps, weights, radius, out, count);
#endif
  for (; x < count; ++x) {
    std::uint16_t sum = 0;
    for (int k = 0; k <= radius; ++k)
      sum += scaled(std::uint16_t(taps[k][x] + taps[2 * radius - k][x]), weights[k]);
    out[x] = sum;
  }
}

#ifdef PMF_GAUSSBLUR_AVX2
// store_row's first samples in runs of 16; returns how many it did.
__attribute__((target("avx2"))) int store_row_avx2(const std::uint16_t *sums, int lost,
                                                   const guint8 *source, int source_step,
                                                   guint8 *target, int step, int count,
                                                   bool sharpen) {
  const int vectors = std::min(vector_samples(source_step, count), vector_samples(step, count));
  const __m256i lost_lanes = _mm256_set1_epi16(short(lost));
  const __m256i half = _mm256_set1_epi16(1 << (kFractionBits - 1));
  for (int x = 0; x < vectors; x += 16) {
    const __m256i blur = _mm256_add_epi16(
        _mm256_loadu_si256(reinterpret_cast<const __m256i *>(sums + x)), lost_lanes);
    __m256i value;
    if (sharpen) {
      // 2 c - blur as c + (c - blur), saturating where it is past 255 anyway.
      const __m256i centre = load_samples(source + x * source_step, source_step);
      value = _mm256_adds_epi16(centre, _mm256_sub_epi16(centre, blur));
      value = _mm256_max_epi16(_mm256_srai_epi16(_mm256_adds_epi16(value, half), kFractionBits),
                               _mm256_setzero_si256());
    } else {
      value = _mm256_srli_epi16(_mm256_add_epi16(blur, half), kFractionBits);
    }
    store_samples(target + x * step, step, value);
  }
  return vectors;
}
#endif

// |count| samples of |target| (|step| bytes apart) from |sums| (7 fraction bits, short of
// |lost|), or 2 |source| - |sums| when sharpening, rounded and clamped.
void store_row(const std::uint16_t *sums, int lost, const guint8 *source, int source_step,
               guint8 *target, int step, int count, bool sharpen) {
  int x = 0;
#ifdef PMF_GAUSSBLUR_AVX2
  x = store_row_avx2(sums, lost, source, source_step, target, step, count, sharpen);
#endif
  for (; x < count; ++x) {
    const int blur = sums[x] + lost;
    const int value = sharpen ? (source[x * source_step] << (kFractionBits + 1)) - blur : blur;
    target[x * step] =
        guint8(std::clamp((value + (1 << (kFractionBits - 1))) >> kFractionBits, 0, 255));
  }
}

}  // namespace

GaussianBlur::GaussianBlur(double sigma)
    : sigma_(sigma), radius_(int(std::ceil(3.0 * std::fabs(sigma)))), sharpen_(sigma < 0) {
  std::vector<double> exact(std::size_t(radius_ + 1));
  double total = 0;
  for (int k = 0; k <= radius_; ++k) {
    const int distance = radius_ - k;
    exact[std::size_t(k)] =
        radius_ == 0 ? 1.0 : std::exp(-double(distance) * distance / (2.0 * sigma * sigma));
    total += distance == 0 ? exact[std::size_t(k)] : 2.0 * exact[std::size_t(k)];
  }
  // Each weight rounded, the centre's taking up what the rounding left so that the sum stays 1.
  weights_.resize(std::size_t(radius_ + 1));
  std::uint32_t rest = 1u << 15;
  for (int k = 0; k < radius_; ++k) {
    weights_[std::size_t(k)] = std::uint16_t(std::lround(exact[std::size_t(k)] / total * 65536.0));
    rest -= weights_[std::size_t(k)];
  }
  weights_[std::size_t(radius_)] = std::uint16_t(rest);
}

void GaussianBlur::blur_row(const PmfVideoComponent &in, int y, std::uint16_t *target) {
  const guint8 *source = in.data + std::size_t(y) * std::size_t(in.row_stride);
  std::uint16_t *row = padded_.data();
  const std::uint16_t first = std::uint16_t(source[0] << kFractionBits);
  const std::uint16_t last =
      std::uint16_t(source[(in.width - 1) * in.pixel_stride] << kFractionBits);
  std::fill(row, row + radius_, first);
  int x = 0;
#ifdef PMF_GAUSSBLUR_AVX2
  x = load_row_avx2(source, in.pixel_stride, in.width, row + radius_);
#endif
  for (; x < in.width; ++x)
    row[radius_ + x] = std::uint16_t(source[x * in.pixel_stride] << kFractionBits);
  std::fill(row + radius_ + in.width, row + 2 * radius_ + in.width, last);
  for (int k = 0; k <= 2 * radius_; ++k)
    taps_[std::size_t(k)] = row + k;
  symmetric_sum(taps_.data(), weights_.data(), radius_, target, in.width);
}

void GaussianBlur::run(const PmfVideoComponent &in, const PmfVideoComponent &out) {
  const int width = in.width, height = in.height, taps = 2 * radius_ + 1;
  padded_.resize(std::size_t(width + 2 * radius_));
  rows_.resize(std::size_t(width) * std::size_t(taps));
  sums_.resize(std::size_t(width));
  taps_.resize(std::size_t(taps));
  auto ring_row = [&](int y) { return &rows_[std::size_t(y % taps) * std::size_t(width)]; };
  // Each high half drops a fraction of the last bit, on average half of it: radius_ + 1
  // products in each of the two passes, put back here.
  const int lost = radius_ + 1;
  int blurred = 0;  // rows blurred across so far
  for (int y = 0; y < height; ++y) {
    for (; blurred <= std::min(height - 1, y + radius_); ++blurred)
      blur_row(in, blurred, ring_row(blurred));
    for (int k = 0; k < taps; ++k)
      taps_[std::size_t(k)] = ring_row(std::clamp(y + k - radius_, 0, height - 1));
    symmetric_sum(taps_.data(), weights_.data(), radius_, sums_.data(), width);
    store_row(sums_.data(), lost, in.data + std::size_t(y) * std::size_t(in.row_stride),
              in.pixel_stride, out.data + std::size_t(y) * std::size_t(out.row_stride),
              out.pixel_stride, width, sharpen_);
  }
}

}  // namespace pmf::strelmeffects
