// The audio visualiser base with a scope of the test's own between test pads: blocks per
// frame and what stays queued, frame times, refused audio caps, DISCONT, the trail driven by a
// controlled "shade-amount", and a subclass without templates.
#include "plugins-teskor/pmf/audiovisualizers/pmfbaseaudiovisualizer.h"
#include "plugins-teskor/pmf/audiovisualizers/scopecommon.h"

#include "tests/support/pmf_test_harness.h"
#include "tests/support/pmf_test_log.h"

#include <pmf/controller/pmfcontroller.h>
#include <pmf/cxx/ref.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pmf::audiovisualizers::test {
namespace {

// A scope that lights pixel 0 in its first frame only and counts its frames.
struct TestScope {
  // The parent instance has to be the first member, since GObject casts the same pointer between
  // the base and derived types.
  PmfBaseAudioVisualizer parent;
  int rendered;
};
struct TestScopeClass {
  PmfBaseAudioVisualizerClass parent_class;
};

GType test_scope_get_type();
// The macro defines test_scope_get_type and refers to test_scope_class_init and test_scope_init by
// name, so those two functions must keep their names.
G_DEFINE_TYPE(TestScope, test_scope, PMF_TYPE_BASE_AUDIO_VISUALIZER)

gboolean test_render(PmfBaseAudioVisualizer *scope, PmfBuffer *audio, PmfBuffer *video) noexcept
    PMF_REQUIRES(scope->config_lock) {
  auto *self = reinterpret_cast<TestScope *>(scope);
  // Four bytes are one stereo sample of 16 bits per channel: with req_spf at 1764, each block is
  // 7056 bytes.
  EXPECT_EQ(PMF_BUFFER_SIZE(audio), scope->req_spf * 4);
  // Later calls write nothing, so what they leave in the frame is the base class's own trail,
  // which the shading test measures.
  if (self->rendered++ == 0)
    reinterpret_cast<guint32 *>(PMF_BUFFER_DATA(video))[0] = 0xFFFFFFFF;
  return TRUE;
}

void test_scope_class_init(TestScopeClass *klass) {
  add_scope_templates(PMF_ELEMENT_CLASS(klass));
  pmf_element_class_set_details_simple(PMF_ELEMENT_CLASS(klass), "test scope", "Visualization",
                                       "test scope", "test");
  PMF_BASE_AUDIO_VISUALIZER_CLASS(klass)->render = test_render;
}

void test_scope_init(TestScope *self) {
  self->rendered = 0;
}

// A scope whose class has no source template.
struct HalfScope {
  PmfBaseAudioVisualizer parent;
};
// Only a sink template is added to this class, which is what makes the base refuse its instances
// in the last test.
struct HalfScopeClass {
  PmfBaseAudioVisualizerClass parent_class;
};

GType half_scope_get_type();
G_DEFINE_TYPE(HalfScope, half_scope, PMF_TYPE_BASE_AUDIO_VISUALIZER)

PmfStaticPadTemplate half_sink =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

void half_scope_class_init(HalfScopeClass *klass) {
  pmf_element_class_add_static_pad_template(PMF_ELEMENT_CLASS(klass), &half_sink);
}

void half_scope_init(HalfScope *) {}

const char *scope_factory() {
  // A function-local static is initialised once per process, so the factory is registered by
  // whichever test comes first and merely named by the others.
  static const bool registered =
      pmf_element_register(nullptr, "testaudioscope", PMF_RANK_NONE, test_scope_get_type());
  EXPECT_TRUE(registered);
  return "testaudioscope";
}

// At 25 frames a second, 44100 Hz audio gives 1764 samples per frame, and 8x4 pixels of 4 bytes
// give 128-byte frames.
constexpr char kVideo[] = "video/x-raw-rgb, width=(int)8, height=(int)4, framerate=(fraction)25/1";

std::string audio_caps(int channels) {
  return "audio/x-raw-int, width=(int)16, depth=(int)16, signed=(boolean)true, endianness=(int)" +
         std::to_string(G_BYTE_ORDER) + ", rate=(int)44100, channels=(int)" +
         std::to_string(channels);
}

class Scope {
 public:
  Scope() : caps_(pmf_caps_from_string(audio_caps(2).c_str())) {}
  ~Scope() { pmf_caps_unref(caps_); }

  // Pushes silence, so whatever is lit in a frame comes from test_render and not from the audio.
  // The buffer is handed over to the pad and must not be used afterwards.
  PmfFlowReturn push(std::size_t bytes, PmfClockTime timestamp, bool discont = false) {
    PmfBuffer *buffer = pmf_buffer_new_and_alloc(static_cast<guint>(bytes));
    std::memset(PMF_BUFFER_DATA(buffer), 0, bytes);
    pmf_buffer_set_caps(buffer, caps_);
    PMF_BUFFER_TIMESTAMP(buffer) = timestamp;
    if (discont)
      PMF_BUFFER_FLAG_SET(buffer, PMF_BUFFER_FLAG_DISCONT);
    return pmf_pad_push(element_.src(), buffer);
  }
  PmfBaseAudioVisualizer *scope() const { return PMF_BASE_AUDIO_VISUALIZER(element_.element()); }
  std::vector<PmfBuffer *> frames() const { return element_.output(); }
  guint queued() const { return pmf_adapter_available(scope()->adapter); }

 private:
  pmf::test::CheckedElement element_{scope_factory(), kVideo};
  PmfCaps *caps_;
};

TEST(BaseAudioVisualizer, OneFramePerBlockKeepingTheNewestBlock) {
  {
    Scope scope;
    // 8000 bytes hold one block of 7056. After its frame only the 944 surplus bytes are gone: a
    // whole block stays queued for the next push.
    ASSERT_EQ(scope.push(8000, 0), PMF_FLOW_OK);
    {
      PmfBaseAudioVisualizer *base = scope.scope();
      // The two fields are read under config_lock, the lock test_render requires to be held; the
      // inner block releases it as soon as they are checked.
      pmf::MutexGuard guard(&base->config_lock);
      EXPECT_EQ(base->req_spf, 1764u);
      EXPECT_EQ(base->frame_duration, 40 * PMF_MSECOND);
    }
    ASSERT_EQ(scope.frames().size(), 1u);
    EXPECT_EQ(PMF_BUFFER_TIMESTAMP(scope.frames()[0]), 0u);
    EXPECT_EQ(PMF_BUFFER_DURATION(scope.frames()[0]), 40 * PMF_MSECOND);
    EXPECT_EQ(PMF_BUFFER_SIZE(scope.frames()[0]), 8u * 4 * 4);
    EXPECT_EQ(scope.queued(), 7056u);
  }
  {
    Scope scope;
    // Exactly two blocks give two frames, 40 ms apart from the buffer's timestamp, and the second
    // block stays queued.
    ASSERT_EQ(scope.push(14112, PMF_SECOND), PMF_FLOW_OK);
    const std::vector<PmfBuffer *> frames = scope.frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(PMF_BUFFER_TIMESTAMP(frames[0]), PmfClockTime{PMF_SECOND});
    EXPECT_EQ(PMF_BUFFER_TIMESTAMP(frames[1]), PMF_SECOND + 40 * PMF_MSECOND);
    EXPECT_EQ(scope.queued(), 7056u);
  }
}

TEST(BaseAudioVisualizer, DiscontDropsTheQueuedAudio) {
  for (bool discont : {false, true}) {
    Scope scope;
    ASSERT_EQ(scope.push(8000, 0), PMF_FLOW_OK);
    // The first push leaves 7056 bytes queued. Adding 7056 more makes two blocks, so three frames
    // in all; with DISCONT the old block is dropped and only the new one is drawn, so two.
    ASSERT_EQ(scope.push(7056, 5 * PMF_SECOND, discont), PMF_FLOW_OK);
    const std::vector<PmfBuffer *> frames = scope.frames();
    // Without the reset the queued block and the new one make two frames.
    ASSERT_EQ(frames.size(), discont ? 2u : 3u);
    EXPECT_EQ(PMF_BUFFER_TIMESTAMP(frames[1]), PmfClockTime{5 * PMF_SECOND});
  }
}

TEST(BaseAudioVisualizer, RefusesAudioThatIsNotStereo) {
  pmf::test::CheckedElement element(scope_factory(), kVideo);
  PmfCaps *mono = pmf_caps_from_string(audio_caps(1).c_str());
  // 4000 bytes would cover a mono block of 3528 (1764 samples of 2 bytes), so the empty output
  // comes from the refused caps and not from too little audio.
  std::vector<guint8> bytes(4000);
  EXPECT_EQ(element.push(bytes.data(), bytes.size(), mono), PMF_FLOW_NOT_NEGOTIATED);
  pmf_caps_unref(mono);
  EXPECT_TRUE(element.output().empty());
}

// Pixel 0 is lit in the first frame; later frames show the trail, shaded by the amount that
// the controller gives "shade-amount" at each frame's time.
TEST(BaseAudioVisualizer, ShadeAmountFollowsAController) {
  Scope scope;
  // The controller and its source are declared after the scope, so they are released before the
  // element they control.
  ObjectRef<PmfController> controller(
      kAdopt, pmf_controller_new(G_OBJECT(scope.scope()), "shade-amount", nullptr));
  ASSERT_TRUE(controller);
  ObjectRef<PmfInterpolationControlSource> source(kAdopt, pmf_interpolation_control_source_new());
  ASSERT_TRUE(pmf_controller_set_control_source(controller.get(), "shade-amount",
                                                PMF_CONTROL_SOURCE(source.get())));
  GValue value = G_VALUE_INIT;
  g_value_init(&value, G_TYPE_UINT);
  // Each byte of an amount is taken from the pixel byte of the same position: 0x100804 takes 4
  // from byte 0, 8 from byte 1 and 16 from byte 2.
  const guint amounts[] = {0x010101, 0x100804, 0x202020};
  for (guint i = 0; i < 3; ++i) {
    g_value_set_uint(&value, amounts[i]);
    // The points lie at 0, 40 and 80 ms, exactly on the frame times, so the expected amounts need
    // no interpolation.
    ASSERT_TRUE(pmf_interpolation_control_source_set(source.get(), i * 40 * PMF_MSECOND, &value));
  }
  g_value_unset(&value);
  // Four blocks give frames at 0, 40, 80 and 120 ms. The last lies beyond the final control point,
  // where the last amount is expected to hold.
  ASSERT_EQ(scope.push(7056 * 4, 0), PMF_FLOW_OK);
  const std::vector<PmfBuffer *> frames = scope.frames();
  ASSERT_EQ(frames.size(), 4u);
  // No shader is set, so the default one has to leave pixel 0 in place. Its bytes go from 255 each
  // to 254 each, then 250, 246, 238, and at last 218, 214, 206.
  int expected[3] = {255, 255, 255};
  for (std::size_t f = 0; f < frames.size(); ++f) {
    const guint8 *pixel = PMF_BUFFER_DATA(frames[f]);
    for (int b = 0; b < 3; ++b)
      EXPECT_EQ(pixel[b], expected[b]) << "frame " << f << " byte " << b;
    // The frame is shaded with the amount at its own time.
    const guint amount = amounts[std::min<std::size_t>(f, 2)];
    // Updated after the checks, because the shading done at this frame's time shows only in the
    // next frame.
    for (int b = 0; b < 3; ++b)
      expected[b] = std::max(0, expected[b] - static_cast<int>((amount >> (8 * b)) & 0xFF));
  }
}

TEST(BaseAudioVisualizer, ASubclassWithoutTemplatesIsRefusedAndReleasedCleanly) {
  PmfElement *half = nullptr;
  // Construction logs a critical yet still returns an object, one that has no adapter, so disposal
  // has to cope with the null field.
  PMF_EXPECT_CRITICAL(half = PMF_ELEMENT(g_object_new(half_scope_get_type(), nullptr)));
  ASSERT_NE(half, nullptr);
  EXPECT_EQ(PMF_BASE_AUDIO_VISUALIZER(half)->adapter, nullptr);
  // Disposal releases only what was made: no further criticals.
  pmf_object_unref(half);
}

}  // namespace
}  // namespace pmf::audiovisualizers::test
