// The 2-tap horizontal resampling: the plain and the SSSE3 version of a line against the rule
// computed here, at ratios that put a block's samples inside one 16-byte window, across its
// edge (steps of 2 and more) and past the line's end, and at widths that leave a partial block.
#include "plugins-teskor/ext/cog/coglinear.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace pmf::cog::test {
namespace {

std::vector<std::uint8_t> rule(const std::vector<std::uint8_t> &s, int width, gint64 step) {
  const int sw = static_cast<int>(s.size());
  std::vector<std::uint8_t> out;
  for (int j = 0; j < width; j++) {
    const gint64 acc = j * step;
    const int x = static_cast<int>(acc >> 16), f = static_cast<int>((acc >> 8) & 255);
    const int a = s[std::min(x, sw - 1)], b = s[std::min(x + 1, sw - 1)];
    out.push_back(static_cast<std::uint8_t>((a * (256 - f) + b * f) >> 8));
  }
  return out;
}

TEST(CogLinear, EveryVersionFollowsTheRule) {
  const struct {
    int src_width, width;
  } cases[] = {
      {960, 640}, {480, 320}, {961, 641}, {1919, 1280}, {100, 99}, {17, 16},  {31, 16},
      {16, 8},    {40, 17},   {1000, 9},  {5, 40},      {1, 8},    {2, 1000}, {24, 7},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.src_width << " -> " << c.width);
    // Exactly the line's samples, so that a read past them is caught.
    std::vector<std::uint8_t> src(static_cast<std::size_t>(c.src_width));
    for (std::size_t k = 0; k < src.size(); k++)
      src[k] = static_cast<std::uint8_t>((k * 37 + (k >> 3) * 101) ^ 0x5a);
    const gint64 step = gint64(c.src_width) * 65536 / c.width;
    std::vector<std::uint8_t> memory(linear_table_size(c.width) + 16);
    void *aligned =
        memory.data() + (16 - reinterpret_cast<std::uintptr_t>(memory.data()) % 16) % 16;
    const LinearTable *table = linear_table_init(aligned, c.src_width, c.width, step);
    const std::vector<std::uint8_t> want = rule(src, c.width, step);

    std::vector<std::uint8_t> plain(static_cast<std::size_t>(c.width));
    linear_resample_line_c(plain.data(), src.data(), table);
    EXPECT_EQ(plain, want);
    if (linear_resample_has_ssse3()) {
      std::vector<std::uint8_t> shuffled(static_cast<std::size_t>(c.width));
      linear_resample_line_ssse3(shuffled.data(), src.data(), table);
      EXPECT_EQ(shuffled, want);
    }
  }
  if (!linear_resample_has_ssse3())
    GTEST_SKIP() << "no SSSE3 here: only the plain version was checked";
}

}  // namespace
}  // namespace pmf::cog::test
