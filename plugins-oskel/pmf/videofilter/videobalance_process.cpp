// The arithmetic of videobalance. The row loops are written so that the compiler vectorises
// them: whole rows of samples with the same fixed-point sums, in a clone for AVX2 beside the
// baseline one.

#include "plugins-oskel/pmf/videofilter/videobalance_process.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define PMF_VIDEOBALANCE_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define PMF_VIDEOBALANCE_CLONES
#endif

namespace pmf::videofilter {
namespace {

constexpr int kShift = 16;
constexpr std::int32_t kOne = 1 << kShift;
constexpr std::int32_t kHalf = 1 << (kShift - 1);

std::int32_t fixed(double value) {
  return std::int32_t(std::lround(value * kOne));
}

inline std::uint8_t clamp_shifted(std::int32_t value) {
  return std::uint8_t(std::clamp(value >> kShift, 0, 255));
}

// Y' = (Y * scale + offset) >> 16 over |count| samples |step| bytes apart.
PMF_VIDEOBALANCE_CLONES void luma_row(std::uint8_t *row, int count, int step, std::int32_t scale,
                                      std::int32_t offset) {
  if (step == 1) {
    for (int i = 0; i < count; ++i)
      row[i] = clamp_shifted(row[i] * scale + offset);
    return;
  }
  for (int i = 0; i < count; ++i)
    row[i * step] = clamp_shifted(row[i * step] * scale + offset);
}

// U' = 128 + a u + b v and V' = 128 + a v - b u, with a and b in fixed point.
PMF_VIDEOBALANCE_CLONES void chroma_row(std::uint8_t *u_row, std::uint8_t *v_row, int count,
                                        int step, std::int32_t a, std::int32_t b) {
  constexpr std::int32_t kCentre = (128 << kShift) + kHalf;
  if (step == 1) {
    for (int i = 0; i < count; ++i) {
      const std::int32_t u = u_row[i] - 128, v = v_row[i] - 128;
      u_row[i] = clamp_shifted(kCentre + a * u + b * v);
      v_row[i] = clamp_shifted(kCentre + a * v - b * u);
    }
    return;
  }
  for (int i = 0; i < count; ++i) {
    const std::int32_t u = u_row[i * step] - 128, v = v_row[i * step] - 128;
    u_row[i * step] = clamp_shifted(kCentre + a * u + b * v);
    v_row[i * step] = clamp_shifted(kCentre + a * v - b * u);
  }
}

std::uint8_t *row_of(const PmfVideoComponent &c, int y) {
  return c.data + std::size_t(y) * std::size_t(c.row_stride);
}

}  // namespace

void balance_luma(const BalanceSettings &settings, const PmfVideoComponent &y) {
  const std::int32_t scale = fixed(settings.contrast);
  const std::int32_t offset =
      fixed(16.0 - 16.0 * settings.contrast + 255.0 * settings.brightness) + kHalf;
  for (int row = 0; row < y.height; ++row)
    luma_row(row_of(y, row), y.width, y.pixel_stride, scale, offset);
}

void balance_chroma(const BalanceSettings &settings, const PmfVideoComponent &u,
                    const PmfVideoComponent &v) {
  const double angle = G_PI * settings.hue;
  const std::int32_t a = fixed(settings.saturation * std::cos(angle));
  const std::int32_t b = fixed(settings.saturation * std::sin(angle));
  for (int row = 0; row < u.height; ++row)
    chroma_row(row_of(u, row), row_of(v, row), u.width, u.pixel_stride, a, b);
}

void balance_rgb(const BalanceSettings &settings, const PmfVideoComponent &r,
                 const PmfVideoComponent &g, const PmfVideoComponent &b) {
  const float contrast = float(settings.contrast);
  const float luma_offset = float(255.0 * settings.brightness);
  const double angle = G_PI * settings.hue;
  const float ca = float(settings.saturation * std::cos(angle));
  const float sa = float(settings.saturation * std::sin(angle));
  auto to_byte = [](float value) { return std::uint8_t(std::clamp(std::lround(value), 0L, 255L)); };
  for (int row = 0; row < r.height; ++row) {
    std::uint8_t *pr = row_of(r, row), *pg = row_of(g, row), *pb = row_of(b, row);
    for (int i = 0; i < r.width; ++i) {
      const float red = pr[i * r.pixel_stride], green = pg[i * g.pixel_stride],
                  blue = pb[i * b.pixel_stride];
      // BT.601 studio range, Y less its 16 and U, V less their 128.
      const float y = (65.481f * red + 128.553f * green + 24.966f * blue) / 255.0f;
      const float u = (-37.797f * red - 74.203f * green + 112.0f * blue) / 255.0f;
      const float v = (112.0f * red - 93.786f * green - 18.214f * blue) / 255.0f;
      const float y2 = contrast * y + luma_offset;
      const float u2 = ca * u + sa * v;
      const float v2 = ca * v - sa * u;
      pr[i * r.pixel_stride] = to_byte(1.164383562f * y2 + 1.596026786f * v2);
      pg[i * g.pixel_stride] = to_byte(1.164383562f * y2 - 0.391762290f * u2 - 0.812967647f * v2);
      pb[i * b.pixel_stride] = to_byte(1.164383562f * y2 + 2.017232143f * u2);
    }
  }
}

}  // namespace pmf::videofilter
