// The capturing test sink.

#include "tests/support/pmf_test_capture.h"

#include <gtest/gtest.h>
#include <pmf/base/pmfbasesink.h>

#include <mutex>

namespace {

// Provides a sink that holds on to the buffers it renders, and pipelines that end in it, so a test
// can look at the output of what runs upstream. The streaming thread appends to a mutex-guarded
// Capture while the test thread copies from it. Audio and video subclasses differ in their class
// details alone and are registered with a high rank for automatic selection. CapturePipeline
// registers the plain sink, appends it to a launch description and joins the captured buffers into
// one string.
PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

// What the sink keeps; the mutex guards both members.
struct Capture {
  std::mutex mutex;
  pmf::CapsRef caps;
  // Holds a reference to each buffer in render order, so memory grows with the length of the run
  // until the sink is finalized.
  std::vector<pmf::MiniObjectRef<PmfBuffer>> buffers;
};

struct PmfTestCaptureSink {
  PmfBaseSink parent;
  // On the heap because GObject does not run the constructors that the mutex and the containers
  // need.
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

// The caller gets a reference of its own, taken under the lock so that a concurrent set_property
// cannot drop the caps in between. NULL while no caps were set.
PmfCaps *get_caps(PmfBaseSink *sink) noexcept {
  Capture *capture = capture_of(sink);
  std::lock_guard lock(capture->mutex);
  return capture->caps ? pmf_caps_ref(capture->caps.get()) : nullptr;
}

PmfFlowReturn render(PmfBaseSink *sink, PmfBuffer *buffer) noexcept {
  Capture *capture = capture_of(sink);
  std::lock_guard lock(capture->mutex);
  // Adds a reference instead of copying the data; the caller keeps its own. There is no preroll
  // slot, so a buffer that is prerolled but not rendered does not show up here.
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
  // The GValue lends its caps, so the sink takes a new reference to keep them beyond the call.
  capture->caps = pmf::CapsRef(pmf::kNewRef, static_cast<PmfCaps *>(g_value_get_boxed(value)));
}

// Deleting the Capture releases the caps and the kept buffers; copies handed out earlier hold
// their own references and stay valid.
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
  // Without clock synchronisation a stream of ten seconds need not take ten seconds to test. Set
  // in init, it applies to the audio and video subclasses too, and a test can still turn it on.
  g_object_set(sink, "sync", FALSE, NULL);
}

// Capture sinks of one medium, for the automatic sinks to choose.
struct PmfTestAudioCaptureSink {
  PmfTestCaptureSink parent;
};
struct PmfTestAudioCaptureSinkClass {
  PmfTestCaptureSinkClass parent_class;
};
G_DEFINE_TYPE(PmfTestAudioCaptureSink, pmf_test_audio_capture_sink,
              pmf_test_capture_sink_get_type())

void pmf_test_audio_capture_sink_class_init(PmfTestAudioCaptureSinkClass *klass) {
  // Replaces the inherited "Sink/Test" class; caps, rendering and storage all come from the parent
  // type.
  pmf_element_class_set_details_simple(PMF_ELEMENT_CLASS(klass), "Test audio capture sink",
                                       "Sink/Audio", "Keeps the audio it renders",
                                       "Plumora developers");
}
void pmf_test_audio_capture_sink_init(PmfTestAudioCaptureSink *) {}

struct PmfTestVideoCaptureSink {
  PmfTestCaptureSink parent;
};
struct PmfTestVideoCaptureSinkClass {
  PmfTestCaptureSinkClass parent_class;
};
G_DEFINE_TYPE(PmfTestVideoCaptureSink, pmf_test_video_capture_sink,
              pmf_test_capture_sink_get_type())

void pmf_test_video_capture_sink_class_init(PmfTestVideoCaptureSinkClass *klass) {
  // As for audio, only the details change, here to "Sink/Video".
  pmf_element_class_set_details_simple(PMF_ELEMENT_CLASS(klass), "Test video capture sink",
                                       "Sink/Video", "Keeps the video it renders",
                                       "Plumora developers");
}
void pmf_test_video_capture_sink_init(PmfTestVideoCaptureSink *) {}

// Above the rank of every audio and video sink of the tree.
constexpr guint kAboveEverySink = 4 * PMF_RANK_PRIMARY;

}  // namespace

namespace pmf::test {

GType test_capture_sink_get_type() {
  return pmf_test_capture_sink_get_type();
}

// Call it before an automatic sink makes its choice.
void register_capture_sinks_for_auto_sinks() {
  // A static local is initialised once per process, so repeated calls do not register again. If
  // the audio sink fails, the video sink is not tried, and the stored false fails the expectation
  // in each test that calls this.
  static const bool registered =
      pmf_element_register(nullptr, kTestAudioCaptureSink, kAboveEverySink,
                           pmf_test_audio_capture_sink_get_type()) &&
      pmf_element_register(nullptr, kTestVideoCaptureSink, kAboveEverySink,
                           pmf_test_video_capture_sink_get_type());
  EXPECT_TRUE(registered);
}

// The copied vector carries its own references, so the buffers outlive both the sink and its
// pipeline.
std::vector<MiniObjectRef<PmfBuffer>> test_capture_sink_buffers(PmfElement *sink) {
  Capture *capture = capture_of(sink);
  std::lock_guard lock(capture->mutex);
  return capture->buffers;
}

}  // namespace pmf::test

namespace pmf::test {

// Joins the data in render order with nothing in between: buffers "ab" and "c" give "abc". Sizes
// are passed explicitly, so zero bytes inside the data are kept.
std::string CapturePipeline::bytes() const {
  std::string all;
  for (const auto &b : buffers())
    all.append(reinterpret_cast<const char *>(PMF_BUFFER_DATA(b.get())), PMF_BUFFER_SIZE(b.get()));
  return all;
}

// Runs while the base class's argument is being built, so the element is registered before the
// description is parsed. "a ! b" becomes "a ! b ! testcapturesink name=sink".
std::string CapturePipeline::with_capture_sink(const std::string &upstream) {
  static const bool registered =
      pmf_element_register(nullptr, "testcapturesink", PMF_RANK_NONE, test_capture_sink_get_type());
  EXPECT_TRUE(registered);
  return upstream + " ! testcapturesink name=sink";
}

CapturePipeline::CapturePipeline(const std::string &upstream, const PmfCaps *caps)
    : LaunchPipeline(with_capture_sink(upstream)) {
  // Null caps leave the property unset and get_caps answers NULL. The sink is checked as well, so
  // a pipeline without one is not touched.
  if (sink() && caps)
    g_object_set(sink(), "caps", caps, NULL);
}

}  // namespace pmf::test
