// The jpegformat module: its record and its two factories with their ranks.
#include <gtest/gtest.h>

#include "tests/support/pmf_test_factories.h"

namespace pmf::jpegformat::test {
namespace {

TEST(JpegFormatModule, RegistersItsFactories) {
  pmf::test::expect_module({"jpegformat", "JPEG interchange format plugin", "0.10.22.1",
                            "pmf-plugins-teskor", "Plumora Teskor", "2012-01-14T20:54Z"});
  pmf::test::expect_factory("jpegparse", PMF_RANK_NONE, "jpegformat");
  pmf::test::expect_factory("jifmux", PMF_RANK_SECONDARY, "jpegformat");
}

}  // namespace
}  // namespace pmf::jpegformat::test
