// The debugutilsteskor module: its record and its five factories, each an element whose
// processing is not built.
#include <gtest/gtest.h>

#include "tests/support/pmf_test_factories.h"

namespace pmf::debugutilsteskor::test {
namespace {

TEST(DebugUtilsTeskorModule, RegistersItsFactories) {
  pmf::test::expect_module(
      {"debugutilsteskor", "Collection of elements that may or may not be useful for debugging",
       "0.10.22.1", "pmf-plugins-teskor", "Plumora Teskor", "2012-01-14T20:54Z"});
  for (const char *name : {"checksumsink", "fpsdisplaysink", "chopmydata", "compare", "debugspy"})
    pmf::test::expect_factory(name, PMF_RANK_NONE, "debugutilsteskor");
  for (const char *name : {"checksumsink", "fpsdisplaysink"})
    pmf::test::expect_unbuilt(name, {"sink"});
  for (const char *name : {"chopmydata", "compare", "debugspy"})
    pmf::test::expect_unbuilt(name);
}

}  // namespace
}  // namespace pmf::debugutilsteskor::test
