// The strelmeffects module: its record, its seven effects (whose processing is not built) and
// the controller library it initialises when it loads.
#include <gtest/gtest.h>

#include "tests/support/pmf_test_factories.h"

namespace pmf::strelmeffects::test {
namespace {

TEST(StrelmEffectsModule, RegistersItsSevenEffectsAndInitialisesTheController) {
  pmf::test::expect_module({"strelmeffects", "Strelm video effects.", "0.10.22.1",
                            "pmf-plugins-teskor", "Plumora", "2012-01-14T20:54Z"});
  for (const char *name :
       {"burn", "chromium", "dilate", "dodge", "exclusion", "solarize", "gaussianblur"}) {
    pmf::test::expect_factory(name, PMF_RANK_NONE, "strelmeffects");
    pmf::test::expect_unbuilt(name);
  }
  pmf::test::expect_factory_order("strelmeffects", {"burn", "chromium", "dilate", "dodge",
                                                    "exclusion", "solarize", "gaussianblur"});
  pmf::test::expect_factory_details("gaussianblur", PMF_RANK_NONE, "strelmeffects", "GaussBlur",
                                    "Filter/Effect/Video",
                                    "Perform Gaussian blur/sharpen on a video");
  EXPECT_NE(_pmf_debug_get_category("pmfcontroller"), nullptr);
}

}  // namespace
}  // namespace pmf::strelmeffects::test
