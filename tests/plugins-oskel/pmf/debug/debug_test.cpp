// The debug module: its record and its ten factories in order, with their details and pads.
#include <gtest/gtest.h>

#include "tests/support/pmf_test_factories.h"

#include <initializer_list>

namespace pmf::debug::test {
namespace {

// What one factory must look like once registered. The test checks both the record and a live
// element made from it, so name serves as the lookup key for both and as the label in failure
// messages.
struct Factory {
  const char *name;
  const char *longname;
  const char *klass;
  const char *description;
  // Names of the expected static pads. An initializer_list only refers to its elements; they live
  // as long as the factories array because the braces are written inside its initialiser. Copying
  // a Factory out of that scope would leave pads dangling.
  std::initializer_list<const char *> pads;
};

TEST(DebugModule, RegistersItsFactories) {
  pmf::test::expect_module({"debug", "elements for testing and debugging", "0.10.30.1",
                            "pmf-plugins-oskel", "Plumora Oskel", "2012-01-13T19:16Z"});
  // Nothing ties this list to the table below, so a new factory needs an entry in both.
  pmf::test::expect_factory_order(
      "debug", {"breakmydata", "capssetter", "rndbuffersize", "navseek", "pushfilesrc",
                "progressreport", "taginject", "testsink", "capsdebug", "cpureport"});
  const Factory factories[] = {
      {"breakmydata",
       "Break my data",
       "Testing",
       "randomly change data in the stream",
       {"sink", "src"}},
      {"capssetter", "CapsSetter", "Generic", "Set/merge caps on stream", {"sink", "src"}},
      {"rndbuffersize",
       "Random buffer size",
       "Testing",
       "pull random sized buffers",
       {"sink", "src"}},
      {"navseek",
       "Seek based on left-right arrows",
       "Filter/Video",
       "Seek based on navigation keys left-right",
       {"sink", "src"}},
      {"pushfilesrc",
       "Push File Source",
       "Testing",
       "Implements pushfile:// URI-handler for push-based file access",
       {"src"}},
      {"progressreport",
       "Progress report",
       "Testing",
       "Periodically query and report on processing progress",
       {"sink", "src"}},
      {"taginject", "TagInject", "Generic", "inject metadata tags", {"sink", "src"}},
      {"testsink", "Test plugin", "Testing", "perform a number of tests", {"sink"}},
      {"capsdebug", "Caps debug", "Generic", "Debug caps negotiation", {"sink", "src"}},
      {"cpureport",
       "CPU report",
       "Testing",
       "Post cpu usage information every buffer",
       {"sink", "src"}},
  };
  for (const Factory &f : factories) {
    pmf::test::expect_factory_details(f.name, PMF_RANK_NONE, "debug", f.longname, f.klass,
                                      f.description);
    PmfElement *element = pmf_element_factory_make(f.name, nullptr);
    // ASSERT leaves the whole test at the first factory that cannot be made, since everything
    // after it in the loop uses the element.
    ASSERT_NE(element, nullptr) << f.name;
    pmf_object_ref_sink(element);
    for (const char *pad_name : f.pads) {
      // The template is looked up in the element's class and is not released here, unlike the pad
      // fetched below.
      PmfPadTemplate *templ =
          pmf_element_class_get_pad_template(PMF_ELEMENT_GET_CLASS(element), pad_name);
      ASSERT_NE(templ, nullptr) << f.name << " " << pad_name;
      EXPECT_EQ(PMF_PAD_TEMPLATE_PRESENCE(templ), PMF_PAD_ALWAYS);
      EXPECT_TRUE(pmf_caps_is_any(PMF_PAD_TEMPLATE_CAPS(templ))) << f.name;
      PmfPad *pad = pmf_element_get_static_pad(element, pad_name);
      EXPECT_NE(pad, nullptr) << f.name << " " << pad_name;
      // EXPECT_NE does not stop the test, so a missing pad still gets here and must not be
      // unreffed.
      if (pad)
        pmf_object_unref(pad);
    }
    // The loop shows that each listed pad exists; equal counts then rule out unlisted ones. For
    // pushfilesrc the list is just "src", so an extra "sink" template would give 2 against 1.
    EXPECT_EQ(g_list_length(PMF_ELEMENT_GET_CLASS(element)->padtemplates), f.pads.size()) << f.name;
    pmf_object_unref(element);
  }
}

}  // namespace
}  // namespace pmf::debug::test
