// The realmedia module: its record, one factory per registration function in order, elements
// that are not built yet, and the "&&" rule: a failing "rdtdepay" stops the module there.
#include <gtest/gtest.h>

#include "tests/support/pmf_test_factories.h"
#include "tests/support/pmf_test_module_load.h"

namespace pmf::realmedia::test {
namespace {

TEST(RealMediaModule, RegistersItsElements) {
  pmf::test::expect_module({"realmedia", "RealMedia support plugins", "0.10.18.1",
                            "pmf-plugins-brivet", "Plumora Brivet", "2012-01-13T19:31Z"});
  pmf::test::expect_factory_order(
      "realmedia", {"rmdemux", "rademux", "rdtdepay", "rdtmanager", "rtspreal", "pnmsrc"});
  pmf::test::expect_factory("rmdemux", PMF_RANK_PRIMARY, "realmedia");
  pmf::test::expect_factory("rademux", PMF_RANK_SECONDARY, "realmedia");
  pmf::test::expect_factory("rdtmanager", PMF_RANK_NONE, "realmedia");
  pmf::test::expect_unbuilt("rdtdepay");
  pmf::test::expect_unbuilt("pnmsrc", {"src"});
}

TEST(RealMediaModule, TheFirstFailureStopsTheModule) {
  EXPECT_FALSE(pmf::test::load_with_taken_name(PMF_REALMEDIA_MODULE, "realmedia", "rdtdepay"));
  EXPECT_TRUE(pmf::test::registered_by("rademux", "realmedia"));
  EXPECT_FALSE(pmf::test::registered_by("rdtmanager", "realmedia"));
  EXPECT_FALSE(pmf::test::registered_by("pnmsrc", "realmedia"));
}

}  // namespace
}  // namespace pmf::realmedia::test
