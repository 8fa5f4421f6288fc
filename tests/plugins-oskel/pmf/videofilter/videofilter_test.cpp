// The videofilter module: its record, its three filters with their properties, and the
// controller library it initialises when it loads.
#include <gtest/gtest.h>

#include "tests/support/pmf_test_factories.h"
#include "tests/support/pmf_test_properties.h"

namespace pmf::videofilter::test {
namespace {

TEST(VideoFilterModule, RegistersItsFilters) {
  pmf::test::expect_module({"videofilter", "Video filters plugin", "0.10.30.1", "pmf-plugins-oskel",
                            "Plumora Oskel", "2012-01-13T19:16Z"});
  pmf::test::expect_factory_details("gamma", PMF_RANK_NONE, "videofilter", "Video gamma correction",
                                    "Filter/Effect/Video", "Adjusts gamma on a video stream");
  pmf::test::expect_factory_details(
      "videobalance", PMF_RANK_NONE, "videofilter", "Video balance", "Filter/Effect/Video",
      "Adjusts brightness, contrast, hue, saturation on a video stream");
  pmf::test::expect_factory_details("videoflip", PMF_RANK_NONE, "videofilter", "Video flipper",
                                    "Filter/Effect/Video", "Flips and rotates video");
  pmf::test::expect_factory_order("videofilter", {"gamma", "videobalance", "videoflip"});
}

TEST(VideoFilterModule, PropertiesAreControllableAndTheControllerIsInitialised) {
  pmf::test::expect_property("gamma", "gamma", "1.000000");
  pmf::test::expect_property("videobalance", "brightness", "0.000000");
  pmf::test::expect_property("videobalance", "contrast", "1.000000");
  pmf::test::expect_property("videobalance", "hue", "0.000000");
  pmf::test::expect_property("videobalance", "saturation", "1.000000");
  pmf::test::expect_property("videoflip", "method",
                             "((PmfVideoFlipMethod) Identity (no rotation))");
  // Making the elements loaded the module, whose init set up the controller library.
  EXPECT_NE(_pmf_debug_get_category("pmfcontroller"), nullptr);
}

}  // namespace
}  // namespace pmf::videofilter::test
