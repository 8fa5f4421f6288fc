// Filtered links: a "capsfilter" put between the elements in their bin, data flowing through
// it in a pipeline, and a failed filtered link leaving the bin as it was.

#include "tests/support/pmf_test_chain.h"
#include "tests/support/pmf_test_elements.h"
#include "tests/support/pmf_test_log.h"

#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

#include <gtest/gtest.h>

namespace {

using pmf::test::make_test_element;
using ElementRef = pmf::ObjectRef<PmfElement>;
using PadRef = pmf::ObjectRef<PmfPad>;

enum { PROP_0, PROP_CAPS };

// A pass-through filter with the "caps" property of a capsfilter, standing in for the real
// one where no module provides it.
void caps_set_property(GObject *object, guint, const GValue *value, GParamSpec *) noexcept {
  g_object_set_data_full(object, "caps", g_value_dup_boxed(value),
                         reinterpret_cast<GDestroyNotify>(pmf_caps_unref));
}

void caps_get_property(GObject *object, guint, GValue *value, GParamSpec *) noexcept {
  g_value_set_boxed(value, g_object_get_data(object, "caps"));
}

void caps_class_init(gpointer klass, gpointer) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = caps_set_property;
  gobject_class->get_property = caps_get_property;
  g_object_class_install_property(
      gobject_class, PROP_CAPS,
      g_param_spec_boxed("caps", "caps", "The caps let through", PMF_TYPE_CAPS,
                         static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
}

GType test_capsfilter_get_type() {
  return pmf::test::register_test_subclass(pmf::test::test_filter_get_type(), "PmfTestCapsFilter",
                                           caps_class_init);
}

class FilteredLinkTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    pmf::ObjectRef<PmfElementFactory> factory(pmf::kAdopt, pmf_element_factory_find("capsfilter"));
    if (!factory) {
      ASSERT_TRUE(
          pmf_element_register(nullptr, "capsfilter", PMF_RANK_NONE, test_capsfilter_get_type()));
    }
  }

  // The pipeline owns the elements; the fixture borrows them.
  FilteredLinkTest() {
    for (PmfElement *element : {src_, sink_}) {
      EXPECT_TRUE(pmf_bin_add(PMF_BIN(pipeline_.get()), element));
      pmf_object_unref(element);
    }
  }
  ~FilteredLinkTest() override {
    EXPECT_EQ(pmf_element_set_state(pipeline_.get(), PMF_STATE_NULL), PMF_STATE_CHANGE_SUCCESS);
  }

  // The element the source's pad is linked to.
  ElementRef downstream_of_src() {
    PadRef pad(pmf::kAdopt, pmf_element_get_static_pad(src_, "src"));
    PadRef peer(pmf::kAdopt, pmf_pad_get_peer(pad.get()));
    return ElementRef(pmf::kAdopt, peer ? pmf_pad_get_parent_element(peer.get()) : nullptr);
  }

  ElementRef pipeline_{pmf::kAdopt, PMF_ELEMENT(pmf_object_ref_sink(pmf_pipeline_new(nullptr)))};
  PmfElement *src_ = make_test_element(pmf::test::test_src_get_type(), "src");
  PmfElement *sink_ = make_test_element(pmf::test::test_sink_get_type(), "sink");
  pmf::CapsRef filter_{pmf::kAdopt, pmf_caps_from_string("test/bytes")};
};

TEST_F(FilteredLinkTest, CapsfilterGoesBetweenAndDataFlowsThroughIt) {
  ASSERT_TRUE(pmf_element_link_filtered(src_, sink_, filter_.get()));
  EXPECT_EQ(PMF_BIN_NUMCHILDREN(pipeline_.get()), 3);
  ElementRef capsfilter = downstream_of_src();
  ASSERT_TRUE(capsfilter);
  PmfCaps *caps = nullptr;
  g_object_get(capsfilter.get(), "caps", &caps, nullptr);
  EXPECT_TRUE(pmf_caps_is_equal(caps, filter_.get()));
  pmf_caps_unref(caps);

  ASSERT_NE(pmf_element_set_state(pipeline_.get(), PMF_STATE_PLAYING), PMF_STATE_CHANGE_FAILURE);
  pmf::ObjectRef<PmfBus> bus(pmf::kAdopt, pmf_pipeline_get_bus(PMF_PIPELINE(pipeline_.get())));
  pmf::test::MessageRef message =
      pmf::test::pop_message(bus.get(), PmfMessageType(PMF_MESSAGE_EOS | PMF_MESSAGE_ERROR));
  ASSERT_TRUE(message);
  EXPECT_EQ(PMF_MESSAGE_TYPE(message.get()), PMF_MESSAGE_EOS);
  EXPECT_EQ(pmf::test::test_sink_get_stats(sink_).buffers, 10u);
}

TEST_F(FilteredLinkTest, FailedLinkTakesTheCapsfilterOutAgain) {
  EXPECT_FALSE(pmf_element_link_pads_filtered(src_, "src", sink_, "nowhere", filter_.get()));
  EXPECT_EQ(PMF_BIN_NUMCHILDREN(pipeline_.get()), 2);
  EXPECT_FALSE(downstream_of_src());
}

TEST(FilteredLinkOutsideBinTest, NeedsTheElementsInABin) {
  ElementRef src(pmf::kAdopt, make_test_element(pmf::test::test_src_get_type(), nullptr));
  ElementRef sink(pmf::kAdopt, make_test_element(pmf::test::test_sink_get_type(), nullptr));
  pmf::CapsRef filter(pmf::kAdopt, pmf_caps_from_string("test/bytes"));
  PMF_EXPECT_CRITICAL(EXPECT_FALSE(pmf_element_link_filtered(src.get(), sink.get(), filter.get())));
  // Without a filter it is a plain link.
  EXPECT_TRUE(pmf_element_link_filtered(src.get(), sink.get(), nullptr));
}

}  // namespace
