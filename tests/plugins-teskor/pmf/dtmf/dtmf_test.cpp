// The dtmf module: its record and its factories in registration order with their ranks and
// details.
#include <gtest/gtest.h>

#include "tests/support/pmf_test_factories.h"

namespace pmf::dtmf::test {
namespace {

// Checks what the dtmf module registers by handing the expected record, order, ranks and texts to
// shared helpers as literal values, so a change to the module's registration has to be repeated
// here.
TEST(DtmfModule, RegistersItsFactories) {
  pmf::test::expect_module({"dtmf", "DTMF plugins", "0.10.22.1", "pmf-plugins-teskor",
                            "Plumora Teskor", "2012-01-14T20:54Z"});
  // The order counts here, so a factory that moves must move in this list too.
  pmf::test::expect_factory_order("dtmf", {"dtmfdetect", "dtmfsrc", "rtpdtmfsrc", "rtpdtmfdepay"});
  // This one is given by rank and module alone, without the texts listed for the three below.
  pmf::test::expect_factory("dtmfdetect", 64, "dtmf");
  pmf::test::expect_factory_details("dtmfsrc", 0, "dtmf", "DTMF tone generator", "Source/Audio",
                                    "Generates DTMF tones");
  pmf::test::expect_factory_details("rtpdtmfsrc", 0, "dtmf", "RTP DTMF packet generator",
                                    "Source/Network", "Generates RTP DTMF packets");
  pmf::test::expect_factory_details("rtpdtmfdepay", 64, "dtmf", "RTP DTMF packet depayloader",
                                    "Codec/Depayloader/Network",
                                    "Generates DTMF Sound from telephone-event RTP packets");
}

}  // namespace
}  // namespace pmf::dtmf::test
