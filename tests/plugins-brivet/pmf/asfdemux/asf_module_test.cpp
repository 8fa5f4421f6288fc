// The asf module: its record, factories and ranks, elements that are not built yet, and the
// "&&" rule: a failing "rtspwms" registration stops the module before "rtpasfdepay".
#include <gtest/gtest.h>

#include "tests/support/pmf_test_factories.h"
#include "tests/support/pmf_test_module_load.h"

namespace pmf::asfdemux::test {
namespace {

TEST(AsfModule, RegistersItsElements) {
  pmf::test::expect_module({"asf", "Demuxes and muxes audio and video in Microsofts ASF format",
                            "0.10.18.1", "pmf-plugins-brivet", "Plumora Brivet",
                            "2012-01-13T19:31Z"});
  pmf::test::expect_factory_order("asf", {"asfdemux", "rtspwms", "rtpasfdepay"});
  pmf::test::expect_factory("asfdemux", PMF_RANK_SECONDARY, "asf");
  pmf::test::expect_factory("rtspwms", PMF_RANK_SECONDARY, "asf");
  pmf::test::expect_factory("rtpasfdepay", PMF_RANK_MARGINAL, "asf");
  pmf::test::expect_unbuilt("rtspwms", {});
}

TEST(AsfModule, TheFirstFailureStopsTheModule) {
  EXPECT_FALSE(pmf::test::load_with_taken_name(PMF_ASF_MODULE, "asf", "rtspwms"));
  EXPECT_TRUE(pmf::test::registered_by("asfdemux", "asf"));
  EXPECT_FALSE(pmf::test::registered_by("rtpasfdepay", "asf"));
}

}  // namespace
}  // namespace pmf::asfdemux::test
