// An audio filter subclass between the counting source and a sink: the negotiated format
// reaches it, and a format it refuses stops the stream.

#include "tests/plugins-vellam/pmf-libs/pmf/audio/audio_test_elements.h"

#include <gtest/gtest.h>
#include <pmf/cxx/ref.h>
#include "tests/support/pmf_test_base.h"
#include "tests/support/pmf_test_chain.h"

namespace {

// Plays five buffers from a counting source through a filter subclass into a sink and checks what
// the subclass's hooks saw. filter_setup counts its calls and answers whether the format is taken;
// filter_transform_ip copies the rate and channels out of the base class's format for each buffer,
// so a test can read after the run what was known while data flowed. The fixture builds a new
// pipeline for each test, and run() plays it to the end of stream or an error. A test that wants a
// refusal must set refuse before run(). The last test needs no pipeline and looks only at the
// class.
struct PmfTestAudioFilter {
  PmfAudioFilter parent;
  gboolean refuse;  // setup refuses every format
  guint setups;
  guint buffers;  // seen by transform_ip
  gint rate_seen, channels_seen;
};
struct PmfTestAudioFilterClass {
  PmfAudioFilterClass parent_class;
};

GType pmf_test_audio_filter_get_type();
G_DEFINE_TYPE(PmfTestAudioFilter, pmf_test_audio_filter, PMF_TYPE_AUDIO_FILTER)

PmfTestAudioFilter *as_filter(gpointer obj) {
  return reinterpret_cast<PmfTestAudioFilter *>(obj);
}

gboolean filter_setup(PmfAudioFilter *filter, PmfRingBufferSpec *) noexcept {
  as_filter(filter)->setups++;
  return !as_filter(filter)->refuse;
}

PmfFlowReturn filter_transform_ip(PmfBaseTransform *trans, PmfBuffer *) noexcept {
  PmfTestAudioFilter *self = as_filter(trans);
  self->buffers++;
  self->rate_seen = self->parent.format.rate;
  self->channels_seen = self->parent.format.channels;
  return PMF_FLOW_OK;
}

void pmf_test_audio_filter_class_init(PmfTestAudioFilterClass *klass) {
  pmf::CapsRef caps(pmf::kAdopt, pmf_caps_from_string(pmf::test::kTestCaps));
  pmf_audio_filter_class_add_pad_templates(PMF_AUDIO_FILTER_CLASS(klass), caps.get());
  pmf_element_class_set_details_simple(PMF_ELEMENT_CLASS(klass), "Test audio filter",
                                       "Filter/Audio", "Looks at raw audio", "Plumora developers");
  PMF_AUDIO_FILTER_CLASS(klass)->setup = filter_setup;
  PMF_BASE_TRANSFORM_CLASS(klass)->transform_ip = filter_transform_ip;
}

// Nothing to set: GObject hands out zero-filled instances, so refuse starts as FALSE and the
// counters at 0.
void pmf_test_audio_filter_init(PmfTestAudioFilter *) {}

class AudioFilterTest : public ::testing::Test {
 protected:
  // The new pipeline's floating reference is sunk first, so that pipeline_ adopts a reference of
  // its own.
  AudioFilterTest()
      : pipeline_(pmf::kAdopt, PMF_ELEMENT(pmf_object_ref_sink(pmf_pipeline_new("pipeline")))),
        bus_(pmf::kAdopt, pmf_pipeline_get_bus(PMF_PIPELINE(pipeline_.get()))) {
    src_ = PMF_ELEMENT(g_object_new(pmf::test::test_audio_src_get_type(), nullptr));
    filter_ = PMF_ELEMENT(g_object_new(pmf_test_audio_filter_get_type(), nullptr));
    PmfElement *sink = PMF_ELEMENT(g_object_new(pmf::test::test_base_sink_get_type(), nullptr));
    // The count KnowsTheNegotiatedFormat expects to find in buffers.
    g_object_set(src_, "num-buffers", 5, nullptr);
    g_object_set(sink, "sync", FALSE, nullptr);
    pmf_bin_add_many(PMF_BIN(pipeline_.get()), src_, filter_, sink, nullptr);
    EXPECT_TRUE(pmf_element_link_many(src_, filter_, sink, nullptr));
  }
  // The body runs before the members are destroyed, so the pipeline goes to NULL while pipeline_
  // still holds it.
  ~AudioFilterTest() override { pmf_element_set_state(pipeline_.get(), PMF_STATE_NULL); }

  // The result of the state change is not looked at: a failed start shows as the error message.
  // When neither message comes within ten seconds the answer is PMF_MESSAGE_UNKNOWN, which matches
  // neither test's expectation.
  PmfMessageType run() {
    pmf_element_set_state(pipeline_.get(), PMF_STATE_PLAYING);
    pmf::test::MessageRef msg = pmf::test::pop_message(
        bus_.get(), static_cast<PmfMessageType>(PMF_MESSAGE_EOS | PMF_MESSAGE_ERROR),
        10 * PMF_SECOND);
    return msg ? PMF_MESSAGE_TYPE(msg.get()) : PMF_MESSAGE_UNKNOWN;
  }

  // Must stay declared before bus_: members are initialised in this order, and the bus is fetched
  // from the pipeline.
  pmf::ObjectRef<PmfElement> pipeline_;
  pmf::ObjectRef<PmfBus> bus_;
  PmfElement *src_, *filter_;  // owned by the pipeline
};

TEST_F(AudioFilterTest, KnowsTheNegotiatedFormat) {
  ASSERT_EQ(run(), PMF_MESSAGE_EOS);
  PmfTestAudioFilter *self = as_filter(filter_);
  // One setup for five buffers: the format is negotiated once, not per buffer.
  EXPECT_EQ(self->setups, 1u);
  EXPECT_EQ(self->buffers, 5u);
  EXPECT_EQ(self->rate_seen, pmf::test::kTestRate);
  EXPECT_EQ(self->channels_seen, 1);
  const PmfRingBufferSpec &format = self->parent.format;
  EXPECT_FALSE(format.bigend);
  EXPECT_EQ(format.bytes_per_sample, 2);
  EXPECT_EQ(format.format, PMF_S16_LE);

  // Back in READY the format is forgotten.
  pmf_element_set_state(pipeline_.get(), PMF_STATE_READY);
  EXPECT_EQ(self->parent.format.caps, nullptr);
  EXPECT_EQ(self->parent.format.rate, 0);
}

TEST_F(AudioFilterTest, AFormatTheSubclassRefusesStopsTheStream) {
  as_filter(filter_)->refuse = TRUE;
  EXPECT_EQ(run(), PMF_MESSAGE_ERROR);
  EXPECT_EQ(as_filter(filter_)->buffers, 0u);
}

TEST(AudioFilterClass, HasSinkAndSourceTemplatesOfTheGivenCaps) {
  // Taking a class reference runs class_init if no instance has done so yet, so this test does not
  // depend on the others having run.
  gpointer klass = g_type_class_ref(pmf_test_audio_filter_get_type());
  for (const char *name : {"sink", "src"}) {
    PmfPadTemplate *templ = pmf_element_class_get_pad_template(PMF_ELEMENT_CLASS(klass), name);
    ASSERT_NE(templ, nullptr) << name;
    pmf::CapsRef expected(pmf::kAdopt, pmf_caps_from_string(pmf::test::kTestCaps));
    EXPECT_TRUE(pmf_caps_is_equal(pmf_pad_template_get_caps(templ), expected.get())) << name;
  }
  g_type_class_unref(klass);
}

}  // namespace
