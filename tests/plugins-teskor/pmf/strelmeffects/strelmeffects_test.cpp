// The strelmeffects module: its record, its seven effects with their properties, and the
// controller library it initialises when it loads.
#include <gtest/gtest.h>

#include "tests/support/pmf_test_factories.h"
#include "tests/support/pmf_test_properties.h"

namespace pmf::strelmeffects::test {
namespace {

// The first test goes from the plugin record to each factory's name and rank, then to their order,
// and checks the full details of two factories. The second checks a value for each property of the
// effects that have one, and its last check depends on those calls having come first, since it
// looks for something that exists only once the module is loaded.
TEST(StrelmEffectsModule, RegistersItsSevenEffects) {
  pmf::test::expect_module({"strelmeffects", "Strelm video effects.", "0.10.22.1",
                            "pmf-plugins-teskor", "Plumora", "2012-01-14T20:54Z"});
  for (const char *name :
       {"burn", "chromium", "dilate", "dodge", "exclusion", "solarize", "gaussianblur"})
    pmf::test::expect_factory(name, PMF_RANK_NONE, "strelmeffects");
  // The order is part of the check, so a new effect needs its place here as well as in the list
  // above.
  pmf::test::expect_factory_order("strelmeffects", {"burn", "chromium", "dilate", "dodge",
                                                    "exclusion", "solarize", "gaussianblur"});
  pmf::test::expect_factory_details("gaussianblur", PMF_RANK_NONE, "strelmeffects", "GaussBlur",
                                    "Filter/Effect/Video",
                                    "Perform Gaussian blur/sharpen on a video");
  pmf::test::expect_factory_details("burn", PMF_RANK_NONE, "strelmeffects", "Burn",
                                    "Filter/Effect/Video",
                                    "Burn adjusts the colors in the video signal.");
}

TEST(StrelmEffectsModule, PropertiesAreControllableAndTheControllerIsInitialised) {
  // Apart from sigma, these values are also the script parameters in the numpy comparison for
  // cases that set no property, so a changed default has to change there too.
  pmf::test::expect_property("burn", "adjustment", "175");
  pmf::test::expect_property("chromium", "edge-a", "200");
  pmf::test::expect_property("chromium", "edge-b", "1");
  pmf::test::expect_property("dilate", "erode", "FALSE");
  pmf::test::expect_property("exclusion", "factor", "175");
  pmf::test::expect_property("solarize", "threshold", "128");
  pmf::test::expect_property("gaussianblur", "sigma", "1.200000");
  // Making the elements loaded the module, whose init set up the controller library.
  EXPECT_NE(_pmf_debug_get_category("pmfcontroller"), nullptr);
}

}  // namespace
}  // namespace pmf::strelmeffects::test
