// The vp8 module: its record and factories, its init reporting success even when a registration
// fails, and the names of libvpx's status codes.
#include <gtest/gtest.h>

#include "plugins-teskor/ext/vp8/pmfvp8utils.h"
#include "tests/support/pmf_case_name.h"
#include "tests/support/pmf_test_factories.h"
#include "tests/support/pmf_test_module_load.h"

namespace pmf::vp8::test {
namespace {

// Checks what the vp8 module offers once loaded, how it loads when one of its two factories is
// refused, and the text given for each libvpx status. The first test looks at the normal load; the
// parameterised one loads the module with a named factory refused and compares the list of those
// that did register.
TEST(VP8Module, RegistersDecoderAndEncoder) {
  pmf::test::expect_module({"vp8", "VP8 plugin", "0.10.22.1", "pmf-plugins-teskor",
                            "Plumora Teskor", "2012-01-14T20:54Z"});
  pmf::test::expect_factory_order("vp8", {"vp8dec", "vp8enc"});
  pmf::test::expect_factory_details("vp8dec", 256, "vp8", "On2 VP8 Decoder", "Codec/Decoder/Video",
                                    "Decode VP8 video streams");
  pmf::test::expect_factory_details("vp8enc", 256, "vp8", "On2 VP8 Encoder", "Codec/Encoder/Video",
                                    "Encode VP8 video");
}

// Codes 0 to 8 have texts of their own. 9, -1 and 1000 lie outside that range on both sides and
// must give the fallback, so a table lookup needs both bounds.
TEST(VP8ErrorName, NamesEveryStatusOfLibvpx) {
  const struct {
    int code;
    const char *text;
  } rows[] = {{0, "OK"},
              {1, "error"},
              {2, "mem error"},
              {3, "abi mismatch"},
              {4, "incapable"},
              {5, "unsupported bitstream"},
              {6, "unsupported feature"},
              {7, "corrupt frame"},
              {8, "invalid parameter"},
              {9, "unknown"},
              {-1, "unknown"},
              {1000, "unknown"}};
  for (const auto &row : rows)
    EXPECT_STREQ(pmf_vpx_error_name(row.code), row.text) << row.code;
}

struct FailedRegistration {
  const char *name;
  // Factory whose registration is made to fail; the list below holds what must remain.
  const char *refused;
  std::vector<std::string> registered;
};

// Cases print by their name.
void PrintTo(const FailedRegistration &row, std::ostream *os) {
  *os << row.name;
}

class VP8FailedRegistration : public ::testing::TestWithParam<FailedRegistration> {};

TEST_P(VP8FailedRegistration, StillLoadsWithTheOther) {
  const auto load = pmf::test::load_module_refusing(PMF_TEST_VP8_MODULE, "vp8", GetParam().refused);
  EXPECT_TRUE(load.loaded);
  EXPECT_EQ(load.registered, GetParam().registered);
}

// Refusing vp8dec, the first in the expected order, shows that an early failure does not skip the
// encoder. Refusing vp8enc shows that a failure at the end does not fail the load.
INSTANTIATE_TEST_SUITE_P(Cases, VP8FailedRegistration,
                         ::testing::Values(FailedRegistration{"Decoder", "vp8dec", {"vp8enc"}},
                                           FailedRegistration{"Encoder", "vp8enc", {"vp8dec"}}),
                         pmf::test::CaseName());

}  // namespace
}  // namespace pmf::vp8::test
