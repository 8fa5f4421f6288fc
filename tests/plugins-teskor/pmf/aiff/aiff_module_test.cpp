// The aiff module: its record, factories and ranks, and the "all" rule: a failing "aiffparse"
// registration still lets "aiffmux" register, and the module then fails.
#include <gtest/gtest.h>

#include "tests/support/pmf_test_factories.h"
#include "tests/support/pmf_test_module_load.h"

namespace pmf::aiff::test {
namespace {

TEST(AiffModule, RegistersItsElements) {
  pmf::test::expect_module({"aiff", "Create and parse Audio Interchange File Format (AIFF) files",
                            "0.10.22.1", "pmf-plugins-teskor", "Plumora Teskor",
                            "2012-01-14T20:54Z"});
  pmf::test::expect_factory_order("aiff", {"aiffparse", "aiffmux"});
  pmf::test::expect_factory("aiffparse", PMF_RANK_PRIMARY, "aiff");
  pmf::test::expect_factory("aiffmux", PMF_RANK_PRIMARY, "aiff");
}

TEST(AiffModule, EveryRegistrationIsTriedAndAFailureFailsTheModule) {
  EXPECT_FALSE(pmf::test::load_with_taken_name(PMF_AIFF_MODULE, "aiff", "aiffparse"));
  EXPECT_TRUE(pmf::test::registered_by("aiffmux", "aiff"));
}

}  // namespace
}  // namespace pmf::aiff::test
