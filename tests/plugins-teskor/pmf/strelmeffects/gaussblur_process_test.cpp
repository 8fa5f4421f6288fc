// gaussianblur's arithmetic against the exact blur in doubles, on a noisy picture: its samples
// within a fifth of a step of the exact values, clamped, before rounding; the same on
// adjacent samples (the vector kernels) as on samples 2 and 4 bytes apart, with the bytes
// between left alone.

#include "plugins-teskor/pmf/strelmeffects/gaussblur_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace pmf::strelmeffects::test {
namespace {

constexpr int kHeight = 29;
constexpr std::uint8_t kBetween = 0x5a;

// The exact blur of |picture| (|width| x kHeight), 2 p - blur for a negative sigma, clamped.
std::vector<double> exact_blur(const std::vector<std::uint8_t> &picture, int width, double sigma) {
  const int radius = int(std::ceil(3 * std::fabs(sigma)));
  std::vector<double> weights;
  double total = 0;
  for (int k = -radius; k <= radius; ++k)
    total += weights.emplace_back(std::exp(-double(k) * k / (2 * sigma * sigma)));
  auto at = [&](const auto &plane, int x, int y) {
    return plane[std::size_t(std::clamp(y, 0, kHeight - 1) * width + std::clamp(x, 0, width - 1))];
  };
  std::vector<double> across(picture.size()), result(picture.size());
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < width; ++x)
      for (int k = -radius; k <= radius; ++k)
        across[std::size_t(y * width + x)] +=
            weights[std::size_t(k + radius)] / total * at(picture, x + k, y);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < width; ++x) {
      double blur = 0;
      for (int k = -radius; k <= radius; ++k)
        blur += weights[std::size_t(k + radius)] / total * at(across, x, y + k);
      const double p = picture[std::size_t(y * width + x)];
      result[std::size_t(y * width + x)] = std::clamp(sigma < 0 ? 2 * p - blur : blur, 0.0, 255.0);
    }
  return result;
}

// |picture| blurred with its samples |step| bytes apart; fails if a byte between changed.
std::vector<std::uint8_t> blurred(const std::vector<std::uint8_t> &picture, int width, int step,
                                  double sigma) {
  std::vector<std::uint8_t> in(picture.size() * std::size_t(step), kBetween), out(in);
  for (std::size_t i = 0; i < picture.size(); ++i)
    in[i * std::size_t(step)] = picture[i];
  PmfVideoComponent source{}, target{};
  source.data = in.data();
  source.width = width;
  source.height = kHeight;
  source.pixel_stride = step;
  source.row_stride = width * step;
  target = source;
  target.data = out.data();
  GaussianBlur(sigma).run(source, target);
  std::vector<std::uint8_t> samples(picture.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i % std::size_t(step) == 0)
      samples[i / std::size_t(step)] = out[i];
    else
      EXPECT_EQ(out[i], kBetween) << "byte " << i;
  }
  return samples;
}

TEST(GaussianBlurProcess, IsNearTheExactBlurOnEveryLayout) {
  std::mt19937 random(7);
  for (const int width : {67, 40}) {
    std::vector<std::uint8_t> picture(std::size_t(width * kHeight));
    for (std::uint8_t &p : picture)
      p = std::uint8_t(random());
    for (const double sigma : {1.2, 0.4, 3.5, -1.2, -4.0, 0.1, 20.0, -20.0}) {
      SCOPED_TRACE(testing::Message() << "width " << width << " sigma " << sigma);
      const std::vector<std::uint8_t> ours = blurred(picture, width, 1, sigma);
      EXPECT_EQ(blurred(picture, width, 2, sigma), ours);
      EXPECT_EQ(blurred(picture, width, 4, sigma), ours);
      const std::vector<double> exact = exact_blur(picture, width, sigma);
      double worst = 0;
      for (std::size_t i = 0; i < ours.size(); ++i)
        worst = std::max(worst, std::fabs(ours[i] - exact[i]));
      EXPECT_LE(worst, 0.5 + 0.2);
    }
  }
}

}  // namespace
}  // namespace pmf::strelmeffects::test
