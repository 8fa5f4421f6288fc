// The debug module: its record and its ten factories in order, the eight whose processing is
// not built failing their first state change.
#include <gtest/gtest.h>

#include "tests/support/pmf_test_factories.h"

namespace pmf::debug::test {
namespace {

TEST(DebugModule, RegistersItsFactories) {
  pmf::test::expect_module({"debug", "elements for testing and debugging", "0.10.30.1",
                            "pmf-plugins-oskel", "Plumora Oskel", "2012-01-13T19:16Z"});
  for (const char *name : {"breakmydata", "capssetter", "rndbuffersize", "navseek", "pushfilesrc",
                           "progressreport", "taginject", "testsink", "capsdebug", "cpureport"})
    pmf::test::expect_factory(name, PMF_RANK_NONE, "debug");
  for (const char *name : {"breakmydata", "capssetter", "rndbuffersize", "navseek",
                           "progressreport", "taginject", "testsink"})
    pmf::test::expect_unbuilt(name);
  pmf::test::expect_unbuilt("pushfilesrc", {"src"});
}

}  // namespace
}  // namespace pmf::debug::test
