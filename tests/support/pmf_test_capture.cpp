// The capturing test sink.

#include "tests/support/pmf_test_capture.h"

#include <gtest/gtest.h>
#include <pmf/base/pmfbasesink.h>

#include "tests/support/pmf_test_chain.h"

#include <mutex>

namespace {

PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

// What the sink keeps; the mutex guards both members.
struct Capture {
  std::mutex mutex;
  pmf::CapsRef caps;
  std::vector<pmf::MiniObjectRef<PmfBuffer>> buffers;
};

struct PmfTestCaptureSink {
  PmfBaseSink parent;
  Capture *capture;
};
struct PmfTestCaptureSinkClass {
  PmfBaseSinkClass parent_class;
};

enum { PROP_0, PROP_CAPS };

GType pmf_test_capture_sink_get_type();
G_DEFINE_TYPE(PmfTestCaptureSink, pmf_test_capture_sink, PMF_TYPE_BASE_SINK)

Capture *capture_of(gpointer obj) {
  return G_TYPE_CHECK_INSTANCE_CAST(obj, pmf_test_capture_sink_get_type(), PmfTestCaptureSink)
      ->capture;
}

PmfCaps *get_caps(PmfBaseSink *sink) noexcept {
  Capture *capture = capture_of(sink);
  std::lock_guard lock(capture->mutex);
  return capture->caps ? pmf_caps_ref(capture->caps.get()) : nullptr;
}

PmfFlowReturn render(PmfBaseSink *sink, PmfBuffer *buffer) noexcept {
  Capture *capture = capture_of(sink);
  std::lock_guard lock(capture->mutex);
  capture->buffers.emplace_back(pmf::kNewRef, buffer);
  return PMF_FLOW_OK;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  if (prop_id != PROP_CAPS) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
    return;
  }
  Capture *capture = capture_of(object);
  std::lock_guard lock(capture->mutex);
  capture->caps = pmf::CapsRef(pmf::kNewRef, static_cast<PmfCaps *>(g_value_get_boxed(value)));
}

void finalize(GObject *object) noexcept {
  delete capture_of(object);
  G_OBJECT_CLASS(pmf_test_capture_sink_parent_class)->finalize(object);
}

void pmf_test_capture_sink_class_init(PmfTestCaptureSinkClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  PmfBaseSinkClass *base_class = PMF_BASE_SINK_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->finalize = finalize;
  g_object_class_install_property(
      gobject_class, PROP_CAPS,
      g_param_spec_boxed("caps", "Caps", "The caps the sink accepts", PMF_TYPE_CAPS,
                         static_cast<GParamFlags>(G_PARAM_WRITABLE | G_PARAM_STATIC_STRINGS)));
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_set_details_simple(element_class, "Test capture sink", "Sink/Test",
                                       "Keeps what it renders", "Plumora developers");
  base_class->get_caps = get_caps;
  base_class->render = render;
}

void pmf_test_capture_sink_init(PmfTestCaptureSink *sink) {
  sink->capture = new Capture;
  g_object_set(sink, "sync", FALSE, NULL);
}

}  // namespace

namespace pmf::test {

GType test_capture_sink_get_type() { return pmf_test_capture_sink_get_type(); }

std::vector<MiniObjectRef<PmfBuffer>> test_capture_sink_buffers(PmfElement *sink) {
  Capture *capture = capture_of(sink);
  std::lock_guard lock(capture->mutex);
  return capture->buffers;
}

}  // namespace pmf::test

namespace pmf::test {

CapturePipeline::CapturePipeline(const std::string &upstream, const PmfCaps *caps) {
  static const bool registered = pmf_element_register(nullptr, "testcapturesink", PMF_RANK_NONE,
                                                      test_capture_sink_get_type());
  EXPECT_TRUE(registered);
  const std::string description = upstream + " ! testcapturesink name=sink";
  GError *error = nullptr;
  PmfElement *pipeline = pmf_parse_launch(description.c_str(), &error);
  GErrorPtr owned_error(error);
  if (!pipeline) {
    ADD_FAILURE() << description << ": " << (error ? error->message : "no pipeline");
    pipeline = pmf_pipeline_new(nullptr);
  }
  pipeline_ = ObjectRef<PmfElement>(kAdopt, PMF_ELEMENT(pmf_object_ref_sink(pipeline)));
  sink_ = ObjectRef<PmfElement>(kAdopt, pmf_bin_get_by_name(PMF_BIN(pipeline), "sink"));
  if (sink_ && caps)
    g_object_set(sink_.get(), "caps", caps, NULL);
  bus_ = ObjectRef<PmfBus>(kAdopt, pmf_element_get_bus(pipeline));
}

CapturePipeline::~CapturePipeline() { pmf_element_set_state(pipeline(), PMF_STATE_NULL); }

PmfElement *CapturePipeline::element(const char *name) const {
  ObjectRef<PmfElement> element(kAdopt, pmf_bin_get_by_name(PMF_BIN(pipeline()), name));
  return element.get();  // the pipeline keeps it
}

bool CapturePipeline::preroll() {
  return pmf_element_set_state(pipeline(), PMF_STATE_PAUSED) != PMF_STATE_CHANGE_FAILURE &&
         pmf_element_get_state(pipeline(), nullptr, nullptr, 10 * PMF_SECOND) ==
             PMF_STATE_CHANGE_SUCCESS;
}

bool CapturePipeline::seek(PmfClockTime start, PmfClockTime stop) {
  return pmf_element_send_event(
      pipeline(), pmf_event_new_seek(1.0, PMF_FORMAT_TIME, PMF_SEEK_FLAG_FLUSH, PMF_SEEK_TYPE_SET,
                                     static_cast<gint64>(start), PMF_SEEK_TYPE_SET,
                                     static_cast<gint64>(stop)));
}

std::string CapturePipeline::play_to_end() {
  if (pmf_element_set_state(pipeline(), PMF_STATE_PLAYING) == PMF_STATE_CHANGE_FAILURE)
    return "the pipeline does not play";
  MessageRef message = pop_message(
      bus(), static_cast<PmfMessageType>(PMF_MESSAGE_EOS | PMF_MESSAGE_ERROR), 20 * PMF_SECOND);
  if (!message)
    return "no end of stream";
  if (PMF_MESSAGE_TYPE(message.get()) == PMF_MESSAGE_EOS)
    return "";
  GError *error = nullptr;
  gchar *debug = nullptr;
  pmf_message_parse_error(message.get(), &error, &debug);
  GErrorPtr owned_error(error);
  GCharPtr owned_debug(debug);
  return std::string(error->message) + " (" + (debug ? debug : "") + ")";
}

}  // namespace pmf::test
