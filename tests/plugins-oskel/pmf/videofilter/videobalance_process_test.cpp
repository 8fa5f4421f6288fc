// videobalance's arithmetic on rows of adjacent samples, which take the processor's vector
// kernels, against the same samples spaced apart, which take the plain loops: equal for every
// luma value and every chroma pair, with the hue left alone (chroma through its table) and
// turned (chroma through its sums), at the ends of the ranges of the settings.

#include "plugins-oskel/pmf/videofilter/videobalance_process.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace pmf::videofilter::test {
namespace {

// |count| samples |step| bytes apart in a row of their own: the first |count| of |values|.
struct Row {
  Row(const std::vector<std::uint8_t> &values, int count, int step) : bytes(count * step) {
    for (int i = 0; i < count; ++i)
      bytes[std::size_t(i * step)] = values[std::size_t(i)];
    component.data = bytes.data();
    component.width = count;
    component.height = 1;
    component.pixel_stride = step;
    component.row_stride = count * step;
  }
  std::uint8_t at(int i) const { return bytes[std::size_t(i * component.pixel_stride)]; }

  std::vector<std::uint8_t> bytes;
  PmfVideoComponent component{};
};

TEST(VideoBalanceProcess, AdjacentSamplesEqualSpacedOnes) {
  // 65536 + 61 samples: every value or pair, then a tail shorter than any vector.
  constexpr int kCount = 65536 + 61;
  std::vector<std::uint8_t> low(kCount), high(kCount);
  for (int i = 0; i < kCount; ++i) {
    low[std::size_t(i)] = std::uint8_t(i);
    high[std::size_t(i)] = std::uint8_t((i >> 8) + 3 * i);
  }
  const BalanceSettings cases[] = {
      {0.1, 1.2, 0.0, 1.3},      {-1.0, 2.0, 0.3, 2.0},     {1.0, 0.0, -1.0, 0.0},
      {-0.37, 0.77, 0.61, 1.93}, {0.5, 1.999, -0.25, 0.01}, {-1.0, 0.0, 1.0, 2.0},
      {1.0, 2.0, 0.5, 2.0},      {0.0, 1.0, 0.0, 2.0},      {-0.5, 1.5, 1.0, 0.7}};
  for (const BalanceSettings &settings : cases) {
    SCOPED_TRACE(testing::Message() << settings.brightness << " " << settings.contrast << " "
                                    << settings.hue << " " << settings.saturation);
    Row y(low, kCount, 1), y_spaced(low, kCount, 2);
    balance_luma(settings, y.component);
    balance_luma(settings, y_spaced.component);
    Row u(low, kCount, 1), v(high, kCount, 1), u_spaced(low, kCount, 3), v_spaced(high, kCount, 3);
    balance_chroma(settings, u.component, v.component);
    balance_chroma(settings, u_spaced.component, v_spaced.component);
    int differing = 0;
    for (int i = 0; i < kCount; ++i)
      differing +=
          y.at(i) != y_spaced.at(i) || u.at(i) != u_spaced.at(i) || v.at(i) != v_spaced.at(i);
    EXPECT_EQ(differing, 0);
  }
}

}  // namespace
}  // namespace pmf::videofilter::test
