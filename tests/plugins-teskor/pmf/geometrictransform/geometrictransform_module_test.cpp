// The geometrictransform module through the registry: its record, its fifteen factories in
// their order with their details, and each of them made by its factory and taken to READY.

#include "tests/support/pmf_test_factories.h"

#include <gtest/gtest.h>

namespace pmf::geometrictransform::test {
namespace {

// The one name serves twice in the details check, as the factory name to look up and as the long
// name that factory must report, so the two cannot differ for an entry here.
struct Factory {
  const char *name, *description;
};

// Expected descriptions, compared with what the registry reports. The tests walk this table from
// top to bottom, so it also decides which transform is checked first.
const Factory kFactories[] = {
    {"circle", "Warps the picture into an arc"},
    {"diffuse", "Scatters the pixels randomly around their place"},
    {"kaleidoscope", "Mirrors the picture around the centre like a kaleidoscope"},
    {"marble", "Distorts the picture with a marble-like noise"},
    {"pinch", "Pulls the picture in towards the centre"},
    {"rotate", "Rotates the picture by an angle"},
    {"sphere", "Shows the picture as if seen through a glass sphere"},
    {"twirl", "Twists the picture around the centre"},
    {"waterripple", "Ripples the picture like water"},
    {"stretch", "Stretches the picture around a point"},
    {"bulge", "Bulges the centre of the picture outwards"},
    {"tunnel", "Shows the picture as the wall of a tunnel"},
    {"square", "Distorts the centre of the picture into a square"},
    {"mirror", "Mirrors one half of the picture onto the other"},
    {"fisheye", "Split the image into two halves and reflect one over each other"},
};

// Checks the module record first, then each factory's details, then the order. All fifteen must
// have rank NONE, which keeps them out of automatic plugging.
TEST(GeometricTransformModule, RegistersItsFifteenFactoriesInOrder) {
  pmf::test::expect_module({"geometrictransform", "Various geometric image transform elements",
                            "0.10.22.1", "pmf-plugins-teskor", "Plumora Teskor",
                            "2012-01-14T20:54Z"});
  for (const Factory &f : kFactories)
    pmf::test::expect_factory_details(f.name, PMF_RANK_NONE, "geometrictransform", f.name,
                                      "Transform/Effect/Video", f.description);
  // The order is spelled out apart from kFactories, so a factory added to the module has to be
  // entered in both lists.
  pmf::test::expect_factory_order(
      "geometrictransform",
      {"circle", "diffuse", "kaleidoscope", "marble", "pinch", "rotate", "sphere", "twirl",
       "waterripple", "stretch", "bulge", "tunnel", "square", "mirror", "fisheye"});
}

// ASSERT_NE ends the whole test at the first factory that makes nothing, while the EXPECT checks
// let the loop go on to the remaining transforms.
TEST(GeometricTransformModule, EveryTransformStartsWithASinkAndASourcePad) {
  for (const Factory &f : kFactories) {
    PmfElement *element = pmf_element_factory_make(f.name, nullptr);
    ASSERT_NE(element, nullptr) << f.name;
    // A new element comes with a floating reference. Sinking it makes the test the owner, and the
    // unref at the end of the loop body gives that reference up.
    pmf_object_ref_sink(element);
    for (const char *pad_name : {"sink", "src"}) {
      PmfPad *pad = pmf_element_get_static_pad(element, pad_name);
      EXPECT_NE(pad, nullptr) << f.name << " " << pad_name;
      // The pad lookup hands over a reference of its own, released here. The test for null keeps a
      // missing pad a plain failure instead of an unref of nothing.
      if (pad)
        pmf_object_unref(pad);
    }
    // READY is enough to run the element's first state change without any data. It goes back to
    // NULL before the last reference is dropped.
    EXPECT_EQ(pmf_element_set_state(element, PMF_STATE_READY), PMF_STATE_CHANGE_SUCCESS) << f.name;
    pmf_element_set_state(element, PMF_STATE_NULL);
    pmf_object_unref(element);
  }
}

}  // namespace
}  // namespace pmf::geometrictransform::test
