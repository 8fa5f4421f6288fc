// The debugutilsteskor module: its record and its five factories, with their details and pads.
#include <gtest/gtest.h>

#include "tests/support/pmf_test_factories.h"

#include <initializer_list>

namespace pmf::debugutilsteskor::test {
namespace {

// One row of the expected table. The pad list does not own its array: the array lives as long as
// the table's own row, so a copy of a row must not outlive the table.
struct Factory {
  const char *name;
  const char *longname;
  const char *klass;
  const char *description;
  std::initializer_list<const char *> pads;
};

TEST(DebugUtilsTeskorModule, RegistersItsFactories) {
  pmf::test::expect_module(
      {"debugutilsteskor", "Collection of elements that may or may not be useful for debugging",
       "0.10.22.1", "pmf-plugins-teskor", "Plumora Teskor", "2012-01-14T20:54Z"});
  pmf::test::expect_factory_order(
      "debugutilsteskor", {"checksumsink", "fpsdisplaysink", "chopmydata", "compare", "debugspy"});
  const Factory factories[] = {
      {"checksumsink",
       "Checksum sink",
       "Debug/Sink",
       "Calculates a checksum for buffers",
       {"sink"}},
      {"fpsdisplaysink",
       "Measure and show framerate on videosink",
       "Sink/Video",
       "Shows the current frame-rate and drop-rate of the videosink as overlay or text",
       {"sink"}},
      {"chopmydata",
       "Chop my data",
       "Generic",
       "Split up a stream into randomly-sized buffers",
       {"sink", "src"}},
      {"compare",
       "Compare buffers",
       "Filter/Debug",
       "Compares incoming buffers",
       {"sink", "check", "src"}},
      {"debugspy",
       "DebugSpy",
       "Filter/Analyzer/Debug",
       "Reports a checksum of the buffers passing through",
       {"sink", "src"}},
  };
  for (const Factory &f : factories) {
    // Rank NONE keeps an element out of automatic plugging; it is used only when asked for by
    // name.
    pmf::test::expect_factory_details(f.name, PMF_RANK_NONE, "debugutilsteskor", f.longname,
                                      f.klass, f.description);
    PmfElement *element = pmf_element_factory_make(f.name, nullptr);
    ASSERT_NE(element, nullptr) << f.name;
    // Takes over the floating reference, so the unref at the end of the loop releases the element.
    pmf_object_ref_sink(element);
    for (const char *pad_name : f.pads) {
      // The template belongs to the class and is not released here, unlike the pad fetched below,
      // which comes with a reference.
      PmfPadTemplate *templ =
          pmf_element_class_get_pad_template(PMF_ELEMENT_GET_CLASS(element), pad_name);
      ASSERT_NE(templ, nullptr) << f.name << " " << pad_name;
      // Pads that are always present exist as soon as the element is made, so the lookup below
      // works without any state change.
      EXPECT_EQ(PMF_PAD_TEMPLATE_PRESENCE(templ), PMF_PAD_ALWAYS);
      EXPECT_TRUE(pmf_caps_is_any(PMF_PAD_TEMPLATE_CAPS(templ))) << f.name;
      PmfPad *pad = pmf_element_get_static_pad(element, pad_name);
      EXPECT_NE(pad, nullptr) << f.name << " " << pad_name;
      if (pad)
        pmf_object_unref(pad);
    }
    // Catches a pad template missing from the table: "compare" must have exactly three.
    EXPECT_EQ(g_list_length(PMF_ELEMENT_GET_CLASS(element)->padtemplates), f.pads.size()) << f.name;
    pmf_object_unref(element);
  }
}

}  // namespace
}  // namespace pmf::debugutilsteskor::test
