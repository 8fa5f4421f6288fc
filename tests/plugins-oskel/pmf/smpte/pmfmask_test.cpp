// The SMPTE mask registry: definitions kept in wipe-number order, masks drawn, inverted and
// destroyed, unknown wipes refused; the bar wipes' values; and the smpte module's record.

#include "plugins-oskel/pmf/smpte/pmfmask.h"
#include "tests/support/pmf_test_factories.h"

#include <gtest/gtest.h>

#include <vector>

namespace pmf::smpte::test {
namespace {

// Counts calls of count_destroy. It is shared by the whole program, so a test that reads it sets
// it to 0 first.
int destroyed = 0;
void draw_zero(PmfMask *mask) {
  for (gint i = 0; i < mask->width * mask->height; ++i)
    mask->data[i] = 0;
}
void count_destroy(PmfMask *mask) {
  ++destroyed;
  _pmf_mask_default_destroy(mask);
}

// The number 100 lies above the bar wipes' 1 and 2, and kEarly's -5 below them, so both ends of
// the sorted list get an entry. kEarly has no destroy function.
const PmfMaskDefinition kZero = {100, "zero", "Zero", draw_zero, count_destroy, nullptr};
const PmfMaskDefinition kEarly = {-5, "early", "Early", draw_zero, nullptr, nullptr};

class MaskRegistryTest : public ::testing::Test {
 protected:
  // Runs once for the suite, so the tests share one registry. The order is mixed on purpose: 100
  // goes in first, then _pmf_mask_init adds 1 and 2, then -5, so a list that merely appended would
  // come out as 100, 1, 2, -5.
  static void SetUpTestSuite() {
    _pmf_mask_register(&kZero);
    _pmf_mask_init();
    _pmf_mask_register(&kEarly);
  }
};

TEST_F(MaskRegistryTest, DefinitionsStayInWipeNumberOrder) {
  std::vector<gint> types;
  for (const GList *l = pmf_mask_get_definitions(); l; l = l->next)
    types.push_back(static_cast<const PmfMaskDefinition *>(l->data)->type);
  EXPECT_EQ(types, (std::vector<gint>{-5, 1, 2, 100}));
}

TEST_F(MaskRegistryTest, UnknownWipeGivesNoMask) {
  EXPECT_EQ(pmf_mask_factory_new(3, FALSE, 8, 4, 4), nullptr);
}

TEST_F(MaskRegistryTest, InvertedMaskTakesTwoToTheBppMinusEachValue) {
  destroyed = 0;
  PmfMask *mask = pmf_mask_factory_new(100, TRUE, 16, 3, 2);
  ASSERT_NE(mask, nullptr);
  EXPECT_EQ(mask->type, 100);
  EXPECT_EQ(mask->bpp, 16);
  for (int i = 0; i < 6; ++i) {
    // draw_zero leaves 0 in each place, and inverting gives 2^16 - 0 = 65536, one more than 16
    // bits can hold.
    EXPECT_EQ(mask->data[i], 65536u);
  }
  pmf_mask_destroy(mask);
  EXPECT_EQ(destroyed, 1);
}

TEST_F(MaskRegistryTest, BarWipesGrowAcrossAndDown) {
  PmfMask *across = pmf_mask_factory_new(1, FALSE, 8, 5, 2);
  PmfMask *down = pmf_mask_factory_new(2, FALSE, 8, 2, 5);
  ASSERT_NE(across, nullptr);
  ASSERT_NE(down, nullptr);
  // Step i of 5 is i * 255 / 4 rounded down: step 1 is 63.75, kept as 63, and the last step
  // reaches the full 255.
  const std::vector<guint32> ramp = {0, 63, 127, 191, 255};
  EXPECT_EQ(std::vector<guint32>(across->data, across->data + 5), ramp);
  // Rows follow each other without padding, so the second row of a mask 5 wide starts at index 5.
  EXPECT_EQ(std::vector<guint32>(across->data + 5, across->data + 10), ramp);
  for (int y = 0; y < 5; ++y) {
    EXPECT_EQ(down->data[y * 2], ramp[y]);
    EXPECT_EQ(down->data[y * 2 + 1], ramp[y]);
  }
  pmf_mask_destroy(across);
  pmf_mask_destroy(down);
}

TEST_F(MaskRegistryTest, MaskWithoutDestroyFunctionIsLeftAlone) {
  PmfMask *mask = pmf_mask_factory_new(-5, FALSE, 8, 1, 1);
  ASSERT_NE(mask, nullptr);
  pmf_mask_destroy(mask);  // nothing happens: the caller still owns it
  // This call releases the mask, so it has to come after pmf_mask_destroy, which still reads it.
  _pmf_mask_default_destroy(mask);
}

TEST(SmpteModule, RegistersItsWipe) {
  pmf::test::expect_module({"smpte", "Apply the standard SMPTE transitions on video images",
                            "0.10.30.1", "pmf-plugins-oskel", "Plumora Oskel",
                            "2012-01-13T19:16Z"});
  pmf::test::expect_factory_details("smpte", PMF_RANK_NONE, "smpte", "SMPTE transitions",
                                    "Filter/Editor/Video",
                                    "Apply the standard SMPTE transitions on video images");
}

}  // namespace
}  // namespace pmf::smpte::test
