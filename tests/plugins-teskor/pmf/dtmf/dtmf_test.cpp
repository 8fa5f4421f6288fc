// The dtmf module: its record and its factories in registration order with their ranks; the tone
// and RTP event sources and the depayloader, not built yet, fail their first state change.
#include <gtest/gtest.h>

#include "tests/support/pmf_test_factories.h"

namespace pmf::dtmf::test {
namespace {

TEST(DtmfModule, RegistersItsFactories) {
  pmf::test::expect_module({"dtmf", "DTMF plugins", "0.10.22.1", "pmf-plugins-teskor",
                            "Plumora Teskor", "2012-01-14T20:54Z"});
  pmf::test::expect_factory_order("dtmf", {"dtmfdetect", "dtmfsrc", "rtpdtmfsrc", "rtpdtmfdepay"});
  const struct {
    const char *name;
    guint rank;
  } rows[] = {{"dtmfdetect", 64}, {"dtmfsrc", 0}, {"rtpdtmfsrc", 0}, {"rtpdtmfdepay", 64}};
  for (const auto &row : rows)
    pmf::test::expect_factory(row.name, row.rank, "dtmf");
  pmf::test::expect_unbuilt("dtmfsrc", {"src"});
  pmf::test::expect_unbuilt("rtpdtmfsrc", {"src"});
  pmf::test::expect_unbuilt("rtpdtmfdepay");
}

}  // namespace
}  // namespace pmf::dtmf::test
