// The motion-cells core over frames made here: which cells move, what masks and cells of
// interest change, how the cells are drawn, and the data file.

#include "plugins-teskor/ext/opencv/motioncells_core.h"

#include "tests/support/pmf_test_bytes.h"
#include "tests/support/pmf_test_tempdir.h"

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

namespace pmf::opencv::test {
namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 120;  // a 10 x 10 grid: cells of 16 x 12 pixels

// A black frame with a white square of |side| at (x, y).
cv::Mat frame_with_square(int x, int y, int side = 32) {
  cv::Mat frame(kHeight, kWidth, CV_8UC3, cv::Scalar::all(0));
  cv::rectangle(frame, cv::Rect(x, y, side, side), cv::Scalar::all(255), cv::FILLED);
  return frame;
}

struct Detection {
  int result = 0;
  std::string cells;
};

class MotionCellsCore : public ::testing::Test {
 protected:
  void SetUp() override { id_ = motion_cells_init(); }
  void TearDown() override { motion_cells_free(id_); }

  struct Options {
    std::vector<motionmaskcoordrect> masks;
    std::vector<motioncellidx> masked_cells;
    std::vector<motioncellidx> interest;
    bool display = false;
    bool usealpha = false;
    int thickness = 1;
    const char *datafile = nullptr;
    bool changed_datafile = false;
    gint64 time = 0;
  };

  Detection detect(cv::Mat &frame, const Options &o) {
    Detection d;
    d.result = perform_detection_motion_cells(
        frame, 0.5, 10, 10, 10, o.time, o.display, o.usealpha, static_cast<int>(o.masks.size()),
        o.masks.data(), static_cast<int>(o.masked_cells.size()), o.masked_cells.data(), {255, 0, 0},
        static_cast<int>(o.interest.size()), o.interest.data(), 1000, o.datafile,
        o.changed_datafile, o.thickness, id_);
    d.cells = getMotionCellsIdx(id_).value_or("");
    const auto commas = std::count(d.cells.begin(), d.cells.end(), ',');
    EXPECT_EQ(getMotionCellsIdxCnt(id_), d.cells.empty() ? 0 : 6 * static_cast<int>(commas + 1));
    return d;
  }

  // The square moved from (32, 24) to (48, 24): cells (2..4, 2..5) change.
  Detection moved(const Options &o) {
    cv::Mat before = frame_with_square(32, 24);
    setPrevFrame(before, id_);
    cv::Mat after = frame_with_square(48, 24);
    return detect(after, o);
  }

  int id_ = 0;
};

TEST_F(MotionCellsCore, FindsTheCellsWhereTheSquareMoved) {
  // At half size the square goes from x 16..31 to 24..39 over y 12..27: its left edge is
  // uncovered in column 2, its right edge covers column 4, in rows 2 to 4.
  EXPECT_EQ(moved({}).cells, "2:2,2:4,3:2,3:4,4:2,4:4");
  // The same frame again: nothing moves.
  cv::Mat same = frame_with_square(48, 24);
  EXPECT_EQ(detect(same, {}).cells, "");
}

TEST_F(MotionCellsCore, TheFirstFrameOfASizeOnlyBecomesTheReference) {
  cv::Mat frame = frame_with_square(48, 24);
  EXPECT_EQ(detect(frame, {}).result, kMotionCellsNothingToReport);
  cv::Mat other = frame_with_square(0, 0);
  EXPECT_EQ(detect(other, {}).result, 0);
}

TEST_F(MotionCellsCore, MasksCellsOfInterestAndCellsOutsideTheGrid) {
  Options o;
  // Half-size coordinates: the left edge (x 16 to 23 at half size) is masked out.
  o.masks = {{16, 0, 23, 59}};
  o.masked_cells = {{2, 4}, {40, 40}, {-1, 0}};
  EXPECT_EQ(moved(o).cells, "3:4,4:4");
  Options interest;
  interest.interest = {{3, 5}, {2, 2}, {10, 0}, {0, 10}};
  EXPECT_EQ(moved(interest).cells, "2:2");
  // Only cells outside the grid: none can move.
  Options outside;
  outside.interest = {{10, 10}};
  EXPECT_EQ(moved(outside).cells, "");
}

TEST_F(MotionCellsCore, DrawsMovingCellsOutlinedFilledOrBlended) {
  struct DrawCase {
    int thickness;
    bool usealpha;
    cv::Vec3b border, inside;
  };
  // Cell 2:2 spans x 32..47, y 24..35; after the move its pixels are black.
  const DrawCase cases[] = {{1, false, {255, 0, 0}, {0, 0, 0}},
                            {-1, false, {255, 0, 0}, {255, 0, 0}},
                            {-1, true, {128, 0, 0}, {128, 0, 0}},
                            {0, false, {0, 0, 0}, {0, 0, 0}}};
  for (const DrawCase &c : cases) {
    SCOPED_TRACE(testing::Message() << "thickness " << c.thickness << " alpha " << c.usealpha);
    cv::Mat before = frame_with_square(32, 24);
    setPrevFrame(before, id_);
    cv::Mat after = frame_with_square(48, 24);
    Options o;
    o.display = true;
    o.thickness = c.thickness;
    o.usealpha = c.usealpha;
    ASSERT_EQ(detect(after, o).result, 0);
    EXPECT_EQ(after.at<cv::Vec3b>(24, 32), c.border);
    EXPECT_EQ(after.at<cv::Vec3b>(30, 40), c.inside);
    // A cell that did not move is untouched.
    EXPECT_EQ(after.at<cv::Vec3b>(0, 0), (cv::Vec3b{0, 0, 0}));
  }
}

TEST_F(MotionCellsCore, WritesTheDataFile) {
  pmf::test::TempDir dir;
  const std::string name = dir.path("cells.vamc");
  Options o;
  o.datafile = name.c_str();
  o.changed_datafile = true;
  o.time = 100;
  EXPECT_EQ(moved(o).result, 0);
  EXPECT_FALSE(getChangedDataFile(id_));
  o.changed_datafile = false;
  o.time = 200;
  cv::Mat same = frame_with_square(48, 24);
  EXPECT_EQ(detect(same, o).result, 0);

  const auto bytes = pmf::test::read_file(name);
  // Header: "VAMC", version 1, date 1000; two records of 4 + 2 + 13 bytes.
  ASSERT_EQ(bytes.size(), 14u + 2 * 19u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "VAMC");
  EXPECT_EQ(bytes[4] | bytes[5] << 8, 1);
  EXPECT_EQ(bytes[6] | bytes[7] << 8, 1000);
  const guint8 *first = bytes.data() + 14;
  EXPECT_EQ(first[0] | first[1] << 8, 100);
  EXPECT_EQ(first[4], 10);
  EXPECT_EQ(first[5], 10);
  // Cells 2:2, 2:4, 3:2, 3:4, 4:2 and 4:4.
  std::vector<int> set;
  for (int bit = 0; bit < 100; bit++) {
    if (first[6 + bit / 8] & (1 << (bit % 8)))
      set.push_back(bit);
  }
  EXPECT_EQ(set, (std::vector<int>{22, 24, 32, 34, 42, 44}));
  const guint8 *second = first + 19;
  EXPECT_EQ(second[0] | second[1] << 8, 200);
  for (int i = 6; i < 19; i++)
    EXPECT_EQ(second[i], 0);
}

TEST_F(MotionCellsCore, ReportsADataFileThatCannotBeOpened) {
  Options o;
  o.datafile = "/nonexistent-directory/cells.vamc";
  o.changed_datafile = true;
  const Detection d = moved(o);
  EXPECT_EQ(d.result, kMotionCellsInitFailed);
  // The detection happened all the same.
  EXPECT_FALSE(d.cells.empty());
  EXPECT_EQ(getInitErrorCode(id_), ENOENT);
  EXPECT_NE(getInitDataFileFailed(id_).find("/nonexistent-directory/cells.vamc"),
            std::string::npos);
  EXPECT_TRUE(getChangedDataFile(id_));
}

TEST_F(MotionCellsCore, ReportsADataFileThatCannotBeWritten) {
  Options o;
  o.datafile = "/dev/full";
  o.changed_datafile = true;
  EXPECT_EQ(moved(o).result, kMotionCellsSaveFailed);
  EXPECT_EQ(getSaveErrorCode(id_), ENOSPC);
  EXPECT_NE(getSaveDataFileFailed(id_).find("/dev/full"), std::string::npos);
}

}  // namespace
}  // namespace pmf::opencv::test
