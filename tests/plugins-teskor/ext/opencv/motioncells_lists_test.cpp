// motioncells' list texts: what each text reads as and how it is written back.

#include "plugins-teskor/ext/opencv/motioncells_lists.h"

#include "tests/support/pmf_case_name.h"

#include <gtest/gtest.h>

namespace pmf::opencv::test {
namespace {

struct ListCase {
  const char *name;
  const char *text;
  const char *rects;  // the rectangles written back, unclamped
  const char *cells;  // the same text read as cells
};

class MotionCellsListTest : public ::testing::TestWithParam<ListCase> {};

TEST_P(MotionCellsListTest, ReadsAndWritesBack) {
  const ListCase &c = GetParam();
  EXPECT_EQ(format_mask_rects(parse_mask_rects(c.text)), c.rects);
  EXPECT_EQ(format_cells(parse_cells(c.text)), c.cells);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, MotionCellsListTest,
    ::testing::Values(ListCase{"Empty", "", "", ""}, ListCase{"None", nullptr, "", ""},
                      ListCase{"One", "1:2:3:4", "1:2:3:4", "1:2"},
                      ListCase{"Two", "1:2:3:4,5:6:7:8", "1:2:3:4,5:6:7:8", "1:2,5:6"},
                      // A negative first entry empties the list; a negative later one is kept.
                      ListCase{"NegativeFirst", "-1:0,2:3", "", ""},
                      ListCase{"NegativeLater", "2:3,-1:0", "", "2:3,-1:0"},
                      // Numbers of later entries that do not read keep those of the entry before.
                      ListCase{"CarriedOver", "1:2:3:4,9:x,y", "1:2:3:4,9:2:3:4,9:2:3:4",
                               "1:2,9:2,9:2"},
                      ListCase{"GarbageFirst", "a:b,1:2", "", ""}),
    pmf::test::CaseName());

TEST(MotionCellsLists, KeepsAtMost255Entries) {
  std::string text;
  for (int i = 0; i < 300; i++)
    text += (i ? "," : "") + std::to_string(i) + ":" + std::to_string(i);
  const auto cells = parse_cells(text.c_str());
  ASSERT_EQ(cells.size(), 255u);
  EXPECT_EQ(cells[253].lineidx, 253);
  // The last entry holds the rest of the text and reads as its first numbers.
  EXPECT_EQ(cells[254].lineidx, 254);
}

TEST(MotionCellsLists, ClampsRectanglesIntoTheFrame) {
  auto rects = parse_mask_rects("10:10:5000:5000");
  clamp_mask_rects(rects, 640, 480);
  EXPECT_EQ(format_mask_rects(rects), "10:10:639:479");
}

struct ColorCase {
  const char *name;
  const char *text;
  const char *color;  // "" when the colour stays
};

class MotionCellsColorTest : public ::testing::TestWithParam<ColorCase> {};

TEST_P(MotionCellsColorTest, ReadsThreeClampedChannels) {
  const ColorCase &c = GetParam();
  const auto color = parse_color(c.text);
  EXPECT_EQ(color ? format_color(*color) : "", c.color);
}

INSTANTIATE_TEST_SUITE_P(Texts, MotionCellsColorTest,
                         ::testing::Values(ColorCase{"Plain", "10,20,30", "10,20,30"},
                                           ColorCase{"Clamped", "300,-5,0", "255,1,1"},
                                           ColorCase{"TwoEntries", "1,2", ""},
                                           ColorCase{"FourEntries", "1,2,3,4", ""},
                                           ColorCase{"NotANumber", "x,2,3", "1,2,3"}),
                         pmf::test::CaseName());

}  // namespace
}  // namespace pmf::opencv::test
