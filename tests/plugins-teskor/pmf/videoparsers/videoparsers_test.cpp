// The videoparsersteskor module: its record and its four factories with their ranks; those
// whose processing is not built yet fail their first state change.
#include <gtest/gtest.h>

#include "tests/support/pmf_test_factories.h"

namespace pmf::videoparsers::test {
namespace {

TEST(VideoParsersModule, RegistersItsFactories) {
  pmf::test::expect_module({"videoparsersteskor", "videoparsers", "0.10.22.1", "pmf-plugins-teskor",
                            "Plumora Teskor", "2012-01-14T20:54Z"});
  const struct {
    const char *name;
    guint rank;
    bool built;
  } rows[] = {{"h263parse", 257, true},
              {"h264parse", 257, true},
              {"diracparse", 0, true},
              {"mpegvideoparse", 257, true}};
  for (const auto &row : rows) {
    pmf::test::expect_factory(row.name, row.rank, "videoparsersteskor");
    if (!row.built)
      pmf::test::expect_unbuilt(row.name);
  }
}

}  // namespace
}  // namespace pmf::videoparsers::test
