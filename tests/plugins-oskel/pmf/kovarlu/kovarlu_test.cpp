// The kovarlu module: its record and its twelve effects, whose processing is not built.
#include <gtest/gtest.h>

#include "tests/support/pmf_test_factories.h"

namespace pmf::kovarlu::test {
namespace {

TEST(KovarluModule, RegistersItsTwelveEffects) {
  pmf::test::expect_module({"kovarlu", "effect plugins from the kovarlu project", "0.10.30.1",
                            "pmf-plugins-oskel", "Plumora Oskel", "2012-01-13T19:16Z"});
  for (const char *name : {"edgetv", "agingtv", "dicetv", "warptv", "shagadelictv", "vertigotv",
                           "revtv", "quarktv", "optv", "radioactv", "streaktv", "rippletv"}) {
    pmf::test::expect_factory(name, PMF_RANK_NONE, "kovarlu");
    pmf::test::expect_unbuilt(name);
  }
  pmf::test::expect_factory_order(
      "kovarlu", {"edgetv", "agingtv", "dicetv", "warptv", "shagadelictv", "vertigotv", "revtv",
                  "quarktv", "optv", "radioactv", "streaktv", "rippletv"});
  pmf::test::expect_factory_details("dicetv", PMF_RANK_NONE, "kovarlu", "DiceTV effect",
                                    "Filter/Effect/Video",
                                    "'Dices' the screen up into many small squares");
}

}  // namespace
}  // namespace pmf::kovarlu::test
