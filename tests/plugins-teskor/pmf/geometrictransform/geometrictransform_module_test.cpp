// The geometrictransform module through the registry: its record and its fifteen factories
// (fisheye built, the others not yet).

#include "tests/support/pmf_test_factories.h"

#include <gtest/gtest.h>

namespace pmf::geometrictransform::test {
namespace {

TEST(GeometricTransformModule, RegistersItsFifteenFactories) {
  pmf::test::expect_module({"geometrictransform", "Various geometric image transform elements",
                            "0.10.22.1", "pmf-plugins-teskor", "Plumora Teskor",
                            "2012-01-14T20:54Z"});
  for (const char *name :
       {"circle", "diffuse", "kaleidoscope", "marble", "pinch", "rotate", "sphere", "twirl",
        "waterripple", "stretch", "bulge", "tunnel", "square", "mirror", "fisheye"})
    pmf::test::expect_factory(name, PMF_RANK_NONE, "geometrictransform");
  for (const char *name : {"circle", "waterripple", "mirror"})
    pmf::test::expect_unbuilt(name);
}

}  // namespace
}  // namespace pmf::geometrictransform::test
