// The encoder base class with a small test encoder between test pads: the source pad's queries,
// which the subclass answers first and hands on to the base class for the rest (latency, with
// the encoder's own added to upstream's), and the latency message a new latency posts.
//
// The test encoder passes its input through and answers position queries itself, with the
// bytes it took.

#include "tests/libs/pmf/base/element_harness.h"

#include <pmf/base/pmfencoder.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using pmf::kAdopt;

// The parent instance has to stay the first member: GObject lays a subclass out that way, and the
// casts between PmfEncoder and TestEncoder pointers below depend on it. GObject fills new
// instances with zeros, so the byte count starts at 0 without an instance init function.
struct TestEncoder {
  PmfEncoder parent;
  guint64 bytes;  // taken so far
};

struct TestEncoderClass {
  PmfEncoderClass parent_class;
};

// Filled in by test_class_init; src_query hands queries on through it.
PmfEncoderClass *parent_class = nullptr;

PmfFlowReturn handle_buffer(PmfEncoder *enc, PmfBuffer *buffer) {
  reinterpret_cast<TestEncoder *>(enc)->bytes += PMF_BUFFER_SIZE(buffer);
  return pmf_encoder_push(enc, buffer);
}

gboolean src_query(PmfEncoder *enc, PmfQuery *query) {
  // The base class answers everything but position. Without this hand-on the latency query at the
  // end of the test would get no answer.
  if (PMF_QUERY_TYPE(query) != PMF_QUERY_POSITION)
    return parent_class->src_query(enc, query);
  pmf_query_set_position(query, PMF_FORMAT_BYTES,
                         gint64(reinterpret_cast<TestEncoder *>(enc)->bytes));
  return TRUE;
}

void test_class_init(gpointer g_class, gpointer) {
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(g_class);
  pmf_element_class_add_pad_template(
      element_class,
      pmf_pad_template_new("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, pmf_caps_from_string("test/raw")));
  pmf_element_class_add_pad_template(
      element_class,
      pmf_pad_template_new("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, pmf_caps_from_string("test/coded")));
  pmf_element_class_set_details_simple(element_class, "Test encoder", "Codec/Encoder/Test",
                                       "Test encoder", "Plumora developers");
  PmfEncoderClass *klass = PMF_ENCODER_CLASS(g_class);
  klass->handle_buffer = handle_buffer;
  klass->src_query = src_query;
  // Peeking takes no reference; the parent class stays valid as long as this derived class exists.
  parent_class = PMF_ENCODER_CLASS(g_type_class_peek_parent(g_class));
}

GType test_encoder_get_type() {
  static GType type = 0;
  // A type name can be registered only once in a process, so later calls return the stored type.
  if (!type) {
    const GTypeInfo info = {
        sizeof(TestEncoderClass), nullptr, nullptr, test_class_init, nullptr, nullptr,
        sizeof(TestEncoder),      0,       nullptr, nullptr};
    type = g_type_register_static(PMF_TYPE_ENCODER, "PmfTestEncoder", &info, GTypeFlags(0));
  }
  return type;
}

gboolean upstream_query(PmfPad *, PmfQuery *query) noexcept {
  if (PMF_QUERY_TYPE(query) != PMF_QUERY_LATENCY)
    return FALSE;
  // Not live, at least 5 ms and no upper limit: the upstream share of the sum checked below.
  pmf_query_set_latency(query, FALSE, 5 * PMF_MSECOND, PMF_CLOCK_TIME_NONE);
  return TRUE;
}

TEST(EncoderTest, TheSubclassAnswersSourceQueriesBeforeTheBase) {
  pmf::ObjectRef<PmfBus> bus(kAdopt, pmf_bus_new());
  pmf::test::ElementHarness harness(
      PMF_ELEMENT(g_object_ref_sink(g_object_new(test_encoder_get_type(), nullptr))));
  pmf_element_set_bus(harness.element(), bus.get());
  pmf_pad_set_query_function(harness.feeder(), upstream_query);
  PmfPad *srcpad = PMF_ENCODER_SRC_PAD(harness.element());
  harness.new_time_segment();
  ASSERT_EQ(harness.push(pmf_buffer_new_and_alloc(300)), PMF_FLOW_OK);
  PmfFormat format = PMF_FORMAT_BYTES;
  gint64 position = 0;
  ASSERT_TRUE(pmf_pad_query_position(srcpad, &format, &position));
  EXPECT_EQ(position, 300);

  // The bus was attached before this call, so the message it posts can be popped right after.
  pmf_encoder_set_latency(PMF_ENCODER(harness.element()), 20 * PMF_MSECOND);
  PmfMessage *message = pmf_bus_pop(bus.get());
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(PMF_MESSAGE_TYPE(message), PMF_MESSAGE_LATENCY);
  pmf_message_unref(message);
  pmf::MiniObjectRef<PmfQuery> latency(kAdopt, pmf_query_new_latency());
  ASSERT_TRUE(pmf_pad_query(srcpad, latency.get()));
  // Both live and max start at values other than those expected, so the checks pass only if
  // parsing writes them.
  gboolean live = TRUE;
  PmfClockTime min = 0, max = 0;
  pmf_query_parse_latency(latency.get(), &live, &min, &max);
  EXPECT_FALSE(live);
  // 5 ms from upstream plus the encoder's own 20 ms; an unlimited maximum stays unlimited.
  EXPECT_EQ(min, 25 * PMF_MSECOND);
  EXPECT_EQ(max, PMF_CLOCK_TIME_NONE);
  pmf_element_set_bus(harness.element(), nullptr);
}

}  // namespace
