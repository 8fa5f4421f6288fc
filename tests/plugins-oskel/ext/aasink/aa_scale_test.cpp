// aasink's luma scaling: the steps of the 640 x 480 into 160 x 50 example, which samples are
// taken, and rows read at their stride.

#include "plugins-oskel/ext/aasink/aa_scale.h"

#include <gtest/gtest.h>

#include <vector>

namespace pmf::aasink::test {
namespace {

TEST(AaScale, StepsIn16Dot16) {
  const ScaleSteps steps = scale_steps(640, 480, 160, 50);
  EXPECT_EQ(steps.x, 262144u);  // 4 source samples per image sample
  EXPECT_EQ(steps.y, 629145u);
}

TEST(AaScale, TakesEveryFourthSampleOneIn) {
  // 16 x 4 source, value = 16 x row + column, rows padded to 20 bytes with 255.
  std::vector<guint8> src(20 * 4, 255);
  for (int y = 0; y < 4; y++) {
    for (int x = 0; x < 16; x++)
      src[y * 20 + x] = static_cast<guint8>(16 * y + x);
  }
  std::vector<guint8> dest(4 * 2);
  scale_luma(src.data(), 16, 4, 20, dest.data(), 4, 2);
  // Columns 1, 5, 9, 13; rows 0, then 2 (the y step is 2.0, and a row moves on past 1.0).
  EXPECT_EQ(dest, (std::vector<guint8>{1, 5, 9, 13, 33, 37, 41, 45}));
}

TEST(AaScale, NeverReadsPastARow) {
  // The same width: the one-in start would take the padding at the end of the row.
  std::vector<guint8> src = {1, 2, 3, 255, 4, 5, 6, 255};
  std::vector<guint8> dest(3 * 2);
  scale_luma(src.data(), 3, 2, 4, dest.data(), 3, 2);
  EXPECT_EQ(dest, (std::vector<guint8>{2, 3, 3, 5, 6, 6}));
  // No image: nothing is written.
  scale_luma(src.data(), 3, 2, 4, dest.data(), 0, 2);
}

}  // namespace
}  // namespace pmf::aasink::test
