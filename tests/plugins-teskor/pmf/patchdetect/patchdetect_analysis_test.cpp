// The chart search and correction over synthesised frames: a shifted chart and one rotated by
// 180 degrees give the same correction, which holds for 2999 chartless frames and not the
// 3000th; spots are painted; frames without uniform blocks pass unchanged; a degenerate chart
// keeps the previous correction; tiny and odd frame sizes are safe.
#include "plugins-teskor/pmf/patchdetect/patchdetect_analysis.h"
#include "tests/plugins-teskor/pmf/patchdetect/patchdetect_test.h"

#include <gtest/gtest.h>

#include <random>

namespace pmf::patchdetect::test {
namespace {

// A frame of random bytes: no 8x8 block in it is uniform.
TestFrame noise_frame(int w, int h, unsigned seed) {
  TestFrame f(w, h, 0, 0, 0);
  std::mt19937 gen(seed);
  for (auto &b : f.bytes)
    b = static_cast<std::uint8_t>(gen());
  return f;
}

// Luma of a flat 16x16 grey frame (Y 100) after the correction in force.
int corrected_grey(Correction &c) {
  TestFrame f(16, 16, 100, 128, 128);
  process_frame(f.frame(), c);
  return f.y()[0];
}

TEST(PatchdetectAnalysis, ChartGivesCorrectionForTheNext2999Frames) {
  struct Case {
    int x0, y0;
    bool rotated;
  };
  for (const Case &k : {Case{40, 40, false}, Case{62, 50, false}, Case{40, 40, true}}) {
    SCOPED_TRACE(testing::Message() << k.x0 << "," << k.y0 << " rotated " << k.rotated);
    Correction c{};
    TestFrame chart = chart_frame(k.x0, k.y0, 10, k.rotated);
    const FrameReport report = process_frame(chart.frame(), c);
    ASSERT_TRUE(report.chart_found);
    ASSERT_TRUE(report.fitted);
    EXPECT_NEAR(k.rotated ? report.flipped_error : report.uncorrected_error, 10, 1e-9);
    EXPECT_LT(report.average_error, 1e-6);
    EXPECT_NEAR(c.by[0], 10, 1e-6);
    EXPECT_EQ(c.valid, 2999);
    // The spot of the first patch sampled: dark, grey chroma, corrected by -10 in luma.
    const int sx = k.x0 + kPatch / 2 - 4, sy = k.y0 + kPatch / 2 - 4;
    EXPECT_EQ(chart.y()[sy * 352 + sx], 6);
    EXPECT_EQ(chart.u()[(sy / 2) * 176 + sx / 2], 128);
    // The rest of a patch is corrected to its reference.
    const auto &first = kReference[k.rotated ? 23 : 0];
    EXPECT_EQ(chart.y()[(k.y0 + 1) * 352 + k.x0 + 1], first[0]);

    for (int i = 0; i < 2998; i++) {
      TestFrame n = noise_frame(8, 8, static_cast<unsigned>(i));
      process_frame(n.frame(), c);
    }
    EXPECT_EQ(c.valid, 1);
    EXPECT_EQ(corrected_grey(c), 90);  // the 2999th
    EXPECT_EQ(c.valid, 0);
    EXPECT_EQ(corrected_grey(c), 100);  // the 3000th passes unchanged
  }
}

TEST(PatchdetectAnalysis, FrameWithoutUniformBlocksPassesUnchanged) {
  Correction c{};
  TestFrame f = noise_frame(64, 48, 7);
  const std::vector<std::uint8_t> before = f.bytes;
  EXPECT_FALSE(process_frame(f.frame(), c).chart_found);
  EXPECT_EQ(f.bytes, before);
}

TEST(PatchdetectAnalysis, DegenerateChartKeepsThePreviousCorrection) {
  Correction c{};
  TestFrame good = chart_frame(40, 40, 10);
  ASSERT_TRUE(process_frame(good.frame(), c).fitted);
  TestFrame degenerate = chart_frame(40, 40, 0, false, true);
  const FrameReport report = process_frame(degenerate.frame(), c);
  EXPECT_TRUE(report.chart_found);
  EXPECT_FALSE(report.fitted);
  EXPECT_EQ(c.valid, 2998);
  EXPECT_NEAR(c.by[0], 10, 1e-6);
  EXPECT_EQ(corrected_grey(c), 90);
}

TEST(PatchdetectAnalysis, TinyAndOddFramesAreSafe) {
  Correction c{};
  for (const auto &[w, h] :
       {std::pair{1, 1}, std::pair{7, 9}, std::pair{9, 7}, std::pair{33, 17}}) {
    std::vector<std::uint8_t> bytes(static_cast<size_t>(w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2)),
                                    100);
    const Frame f{bytes.data(),
                  w,
                  bytes.data() + w * h,
                  (w + 1) / 2,
                  bytes.data() + w * h + ((w + 1) / 2) * ((h + 1) / 2),
                  (w + 1) / 2,
                  w,
                  h,
                  0};
    EXPECT_FALSE(process_frame(f, c).chart_found);
  }
}

}  // namespace
}  // namespace pmf::patchdetect::test
