// "decklinksink": playout through a DeckLink card.
#include "plugins-teskor/sys/decklink/pmfdecklinksink.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

// Plays video frames and 48 kHz stereo audio out through the first DeckLink card. Going from NULL
// to READY opens and enables the card; from then on each video buffer is copied into a driver
// frame and scheduled, while audio is collected in one pending buffer that the driver's audio
// callback drains. The mutex guards the stop flag and the count of queued frames, and audio_mutex
// guards the pending audio. Code that needs both locks takes audio_mutex first. Both chain
// functions wait when the driver falls behind, and setting stop wakes them.
PMF_DEBUG_CATEGORY(pmf_decklink_sink_debug_category);
#define PMF_CAT_DEFAULT pmf_decklink_sink_debug_category

using namespace pmf::decklink;

namespace {

// GObject reserves property id 0, so real ids start at 1.
enum { PROP_0, PROP_MODE };

// Frames scheduled but not yet reported complete; at 25 fps three of them are 120 ms of video.
constexpr int kMaxQueuedFrames = 3;
// One second of 48 kHz 16-bit stereo: the audio chain waits while more is pending.
constexpr guint kMaxAudioBytes = 48000 * 4;

// These fixed caps make one sample frame 4 bytes (two channels of 16 bits), the factor the audio
// code uses to convert between bytes and sample frames.
PmfStaticPadTemplate audiosink_template = PMF_STATIC_PAD_TEMPLATE(
    "audiosink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("audio/x-raw-int,width=16,depth=16,channels=2,rate=48000"));

// The SDK's completion and audio threads call the element through this object.
class Output : public IDeckLinkVideoOutputCallback, public IDeckLinkAudioOutputCallback {
 public:
  // Keeps a plain pointer without a reference: the sink owns this object and deletes it in
  // finalize.
  explicit Output(PmfDecklinkSink *sink) : decklinksink(sink) {}
  ~Output() override = default;

  HRESULT QueryInterface(REFIID, void **) override { return E_NOINTERFACE; }
  // The counts are fixed because the sink alone decides the lifetime; a Release from the driver
  // never deletes the object.
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }

  // Frees one queue slot whatever the completion result says. The signal may precede the decrement
  // because the waiting video_chain cannot continue until the mutex is unlocked.
  HRESULT ScheduledFrameCompleted(IDeckLinkVideoFrame *, std::uint32_t) override {
    PMF_DEBUG_OBJECT(decklinksink, "ScheduledFrameCompleted");
    decklinksink->mutex.lock();
    g_cond_signal(&decklinksink->cond);
    decklinksink->queued_frames--;
    decklinksink->mutex.unlock();
    return S_OK;
  }
  HRESULT ScheduledPlaybackHasStopped() override {
    PMF_ERROR_OBJECT(decklinksink, "ScheduledPlaybackHasStopped");
    return S_OK;
  }
  HRESULT RenderAudioSamples(bool preroll) override;

  PmfDecklinkSink *decklinksink;
};

// Offers all pending audio to the driver and keeps what it did not take. With 4000 bytes pending,
// 1000 sample frames are offered; if 800 are written, 3200 bytes go and 800 remain.
HRESULT Output::RenderAudioSamples(bool) {
  PmfDecklinkSink *sink = decklinksink;
  // The mutex is released before audio_mutex is taken; holding it across would reverse the order
  // used in audio_chain and could deadlock.
  sink->mutex.lock();
  const gboolean stop = sink->stop;
  sink->mutex.unlock();
  if (stop) {
    PMF_DEBUG_OBJECT(sink, "decklinksink->stop set TRUE!");
    sink->output->BeginAudioPreroll();
    return S_OK;
  }
  sink->audio_mutex.lock();
  const guint size = PMF_BUFFER_SIZE(sink->audio_buffer);
  std::uint32_t written = 0;
  if (size >= 4)
    sink->output->ScheduleAudioSamples(PMF_BUFFER_DATA(sink->audio_buffer), size / 4, 0, 0,
                                       &written);
  // The cap keeps the subtraction below from wrapping around.
  const guint taken = std::min<guint>(written * 4, size);
  if (taken > 0) {
    // Allocated even when nothing remains, so that audio_buffer stays non-null for the next
    // callback.
    PmfBuffer *rest = pmf_buffer_new_and_alloc(size - taken);
    if (size > taken)
      memcpy(PMF_BUFFER_DATA(rest), PMF_BUFFER_DATA(sink->audio_buffer) + taken, size - taken);
    pmf_buffer_unref(sink->audio_buffer);
    sink->audio_buffer = rest;
    g_cond_broadcast(&sink->audio_cond);
  }
  sink->audio_mutex.unlock();
  PMF_DEBUG_OBJECT(sink, "RenderAudioSamples");
  return S_OK;
}

Output *output_of(PmfDecklinkSink *sink) {
  return static_cast<Output *>(sink->callback);
}

PmfDecklinkSink *sink_of(PmfPad *pad) {
  return PMF_DECKLINK_SINK(PMF_OBJECT_PARENT(pad));
}

// The output interface goes before its card. Cleared pointers are skipped, so repeated calls do no
// harm.
void release_device(PmfDecklinkSink *sink) {
  pmf::decklink::release(&sink->output);
  pmf::decklink::release(&sink->decklink);
}

// Opens card 0 and enables its outputs. Each failing step undoes the earlier ones before it posts
// the error, so a failed start leaves no card open.
bool pmf_decklink_sink_start(PmfDecklinkSink *sink) {
  const char *failure = nullptr;
  sink->decklink = pmf::decklink::open_card(0, &failure);
  if (sink->decklink == nullptr)
    return pmf::decklink::post_start_failure(PMF_ELEMENT(sink), false, 0, failure);
  if (sink->decklink->QueryInterface(IID_IDeckLinkOutput,
                                     reinterpret_cast<void **>(&sink->output)) != S_OK) {
    // Cleared so that release_device does not call Release on an interface that was never
    // obtained.
    sink->output = nullptr;
    release_device(sink);
    return pmf::decklink::post_start_failure(PMF_ELEMENT(sink), false, 0, "no output");
  }
  sink->output->SetAudioCallback(static_cast<IDeckLinkAudioOutputCallback *>(output_of(sink)));
  const PmfDecklinkMode *mode = pmf_decklink_get_mode(sink->mode);
  if (sink->output->EnableVideoOutput(mode->mode, bmdVideoOutputFlagDefault) != S_OK) {
    release_device(sink);
    return pmf::decklink::post_start_failure(PMF_ELEMENT(sink), false, 0,
                                             "failed to enable video output");
  }
  sink->output->SetScheduledFrameCompletionCallback(
      static_cast<IDeckLinkVideoOutputCallback *>(output_of(sink)));
  // Drops audio left from an earlier run. The empty buffer must exist before audio output is
  // enabled, since RenderAudioSamples reads its size without a null test.
  sink->audio_mutex.lock();
  if (sink->audio_buffer != nullptr)
    pmf_buffer_unref(sink->audio_buffer);
  sink->audio_buffer = pmf_buffer_new();
  sink->audio_mutex.unlock();
  // Display times count from zero again, and the first frame will start playback.
  sink->num_frames = 0;
  sink->sched_started = FALSE;
  sink->mutex.lock();
  sink->queued_frames = 0;
  sink->stop = FALSE;
  sink->mutex.unlock();
  if (sink->output->EnableAudioOutput(bmdAudioSampleRate48kHz, bmdAudioSampleType16bitInteger, 2,
                                      bmdAudioOutputStreamContinuous) != S_OK) {
    sink->output->DisableVideoOutput();
    release_device(sink);
    return pmf::decklink::post_start_failure(PMF_ELEMENT(sink), false, 0,
                                             "failed to enable audio output");
  }
  return true;
}

// Video streaming thread.
PmfFlowReturn video_chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  // Copies the buffer into a new driver frame, waits for a queue slot, then schedules the frame.
  PmfDecklinkSink *sink = sink_of(pad);
  PMF_DEBUG_OBJECT(sink, "chain");
  const PmfDecklinkMode *mode = pmf_decklink_get_mode(sink->mode);
  IDeckLinkMutableVideoFrame *frame = nullptr;
  // UYVY takes two bytes a pixel, so a 1920-pixel row has 3840 bytes.
  if (sink->output->CreateVideoFrame(mode->width, mode->height, mode->width * 2, bmdFormat8BitYUV,
                                     bmdFrameFlagDefault, &frame) != S_OK) {
    pmf_buffer_unref(buffer);
    return PMF_FLOW_ERROR;
  }
  void *bytes = nullptr;
  frame->GetBytes(&bytes);
  // The smaller size wins: a long buffer is cut and a short one fills only the start of the frame.
  const gsize frame_size = gsize(frame->GetRowBytes()) * gsize(frame->GetHeight());
  memcpy(bytes, PMF_BUFFER_DATA(buffer), std::min<gsize>(frame_size, PMF_BUFFER_SIZE(buffer)));
  pmf_buffer_unref(buffer);

  sink->mutex.lock();
  // The condition is tested again after every wake-up, because set_stop also wakes this wait and
  // condition variables can wake without a signal.
  while (sink->queued_frames >= kMaxQueuedFrames && !sink->stop)
    g_cond_wait(&sink->cond, sink->mutex.native());
  const gboolean stop = sink->stop;
  // Counted before scheduling, so a quick completion cannot decrement the count first.
  if (!stop)
    sink->queued_frames++;
  sink->mutex.unlock();

  PmfFlowReturn ret = PMF_FLOW_WRONG_STATE;
  if (!stop) {
    // Times are in units of 1/fps_n seconds: at 30000/1001, frame 2 is due at 2002/30000 s and
    // lasts 1001 units.
    sink->output->ScheduleVideoFrame(frame, BMDTimeValue(sink->num_frames) * mode->fps_d,
                                     mode->fps_d, mode->fps_n);
    sink->num_frames++;
    if (!sink->sched_started) {
      sink->output->StartScheduledPlayback(0, mode->fps_d, 1.0);
      sink->sched_started = TRUE;
    }
    ret = PMF_FLOW_OK;
  }
  // Gives back the reference from CreateVideoFrame, whether the frame was scheduled or dropped.
  frame->Release();
  return ret;
}

// Audio streaming thread: waits while a second of audio is pending, so that the buffer
// stays bounded when audio comes faster than the SDK takes it.
PmfFlowReturn audio_chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  PmfDecklinkSink *sink = sink_of(pad);
  PMF_DEBUG_OBJECT(sink, "chain");
  sink->audio_mutex.lock();
  // The size is tested before joining, so the limit can be passed by one buffer: 192000 pending
  // bytes still accept 4096 more, and the next buffer waits.
  while (sink->audio_buffer != nullptr && PMF_BUFFER_SIZE(sink->audio_buffer) > kMaxAudioBytes) {
    sink->mutex.lock();
    const gboolean stop = sink->stop;
    sink->mutex.unlock();
    if (stop) {
      sink->audio_mutex.unlock();
      pmf_buffer_unref(buffer);
      return PMF_FLOW_WRONG_STATE;
    }
    // Waiting releases audio_mutex, which lets RenderAudioSamples drain the buffer. After 20 ms at
    // most, the size and stop are checked again.
    g_cond_wait_until(&sink->audio_cond, sink->audio_mutex.native(),
                      g_get_monotonic_time() + 20 * G_TIME_SPAN_MILLISECOND);
  }
  if (sink->audio_buffer == nullptr) {
    sink->audio_buffer = buffer;
  } else {
    sink->audio_buffer = pmf_buffer_join(sink->audio_buffer, buffer);
  }
  sink->audio_mutex.unlock();
  return PMF_FLOW_OK;
}

// The video pad offers only the selected mode, the audio pad its whole template. Both results are
// new caps for the caller.
PmfCaps *getcaps(PmfPad *pad) noexcept {
  PmfDecklinkSink *sink = sink_of(pad);
  PMF_DEBUG_OBJECT(sink, "getcaps");
  if (pad == sink->audiosinkpad)
    return pmf_caps_copy(pmf_pad_get_pad_template_caps(pad));
  return pmf_decklink_mode_get_caps(sink->mode);
}

// Nothing is taken from the negotiated caps; video_chain gets its size and rate from the mode
// property.
gboolean setcaps(PmfPad *, PmfCaps *) noexcept {
  return TRUE;
}
gboolean acceptcaps(PmfPad *, PmfCaps *) noexcept {
  return TRUE;
}

gboolean send_event(PmfElement *element, PmfEvent *event) noexcept {
  PMF_DEBUG_OBJECT(element, "event %s not handled", PMF_EVENT_TYPE_NAME(event));
  pmf_event_unref(event);
  return FALSE;
}

gboolean query(PmfElement *, PmfQuery *) noexcept {
  return FALSE;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfDecklinkSink *sink = PMF_DECKLINK_SINK(object);
  if (prop_id == PROP_MODE) {
    sink->mode = PmfDecklinkModeEnum(g_value_get_enum(value));
    return;
  }
  G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfDecklinkSink *sink = PMF_DECKLINK_SINK(object);
  if (prop_id == PROP_MODE) {
    g_value_set_enum(value, sink->mode);
    return;
  }
  G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
}

// Sets the flag and wakes both waits. The audio broadcast is made under audio_mutex because
// audio_chain holds that lock from its stop check until it waits, so the wake-up cannot fall in
// between.
void set_stop(PmfDecklinkSink *sink, gboolean stop) {
  sink->mutex.lock();
  sink->stop = stop;
  g_cond_broadcast(&sink->cond);
  sink->mutex.unlock();
  sink->audio_mutex.lock();
  g_cond_broadcast(&sink->audio_cond);
  sink->audio_mutex.unlock();
}

}  // namespace

// Placed ahead of the functions below because it declares the parent class pointer they use to
// chain up.
G_DEFINE_TYPE_WITH_CODE(PmfDecklinkSink, pmf_decklink_sink, PMF_TYPE_ELEMENT,
                        PMF_DEBUG_CATEGORY_INIT(pmf_decklink_sink_debug_category, "decklinksink", 0,
                                                "debug category for decklinksink element"))

namespace {

// The card is opened before the parent class handles the transition and closed after it; if
// opening fails, the parent is not called.
PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  PmfDecklinkSink *sink = PMF_DECKLINK_SINK(element);
  if (transition == PMF_STATE_CHANGE_NULL_TO_READY && !pmf_decklink_sink_start(sink))
    return PMF_STATE_CHANGE_FAILURE;
  // A sink paused once plays again: playing clears what pausing set.
  if (transition == PMF_STATE_CHANGE_PAUSED_TO_PLAYING)
    set_stop(sink, FALSE);
  const PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_decklink_sink_parent_class)->change_state(element, transition);
  switch (transition) {
    case PMF_STATE_CHANGE_PLAYING_TO_PAUSED:
      // Releases a chain function that is waiting for room.
      set_stop(sink, TRUE);
      break;
    case PMF_STATE_CHANGE_READY_TO_NULL:
      if (sink->output != nullptr) {
        // Playback stops first, then the outputs are disabled, and only then are the interfaces
        // released.
        sink->output->StopScheduledPlayback(0, nullptr, 0);
        sink->output->DisableAudioOutput();
        sink->output->DisableVideoOutput();
      }
      // The output and the device go back to the driver too.
      release_device(sink);
      break;
    default:
      break;
  }
  return ret;
}

// The device is released before the Output it calls back into is deleted. The mutexes were built
// with placement new, so their destructors are called by hand, and the parent's finalize comes
// last because the instance is gone after it.
void finalize(GObject *object) noexcept PMF_NO_THREAD_SAFETY_ANALYSIS {
  PmfDecklinkSink *sink = PMF_DECKLINK_SINK(object);
  release_device(sink);
  if (sink->audio_buffer != nullptr)
    pmf_buffer_unref(sink->audio_buffer);
  sink->mutex.~Mutex();
  g_cond_clear(&sink->cond);
  sink->audio_mutex.~Mutex();
  g_cond_clear(&sink->audio_cond);
  delete output_of(sink);
  G_OBJECT_CLASS(pmf_decklink_sink_parent_class)->finalize(object);
}

// The "videosink" template: one structure a mode, in table order.
PmfCaps *video_template_caps() {
  // Joins the structures with ";" and parses the text. The loop relies on consecutive enum values,
  // so a mode added after 720p60 needs a new upper bound.
  std::string text;
  for (int mode = PMF_DECKLINK_MODE_NTSC; mode <= PMF_DECKLINK_MODE_720p60; mode++) {
    const PmfDecklinkMode *m = pmf_decklink_get_mode(PmfDecklinkModeEnum(mode));
    text += (text.empty() ? "" : ";") + std::string("video/x-raw-yuv,format=(fourcc)UYVY,width=") +
            std::to_string(m->width) + ",height=" + std::to_string(m->height) +
            ",framerate=" + std::to_string(m->fps_n) + "/" + std::to_string(m->fps_d) +
            ",interlaced=" + (m->interlaced ? "true" : "false");
  }
  return pmf_caps_from_string(text.c_str());
}

}  // namespace

static void pmf_decklink_sink_class_init(PmfDecklinkSinkClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = change_state;
  element_class->send_event = send_event;
  element_class->query = query;
  pmf_element_class_add_pad_template(
      element_class,
      pmf_pad_template_new("videosink", PMF_PAD_SINK, PMF_PAD_ALWAYS, video_template_caps()));
  pmf_element_class_add_static_pad_template(element_class, &audiosink_template);
  pmf_element_class_set_details_simple(element_class, "Decklink Sink", "Video/Sink",
                                       "Decklink Sink", "David Schleef <ds@entropywave.com>");
  // As a construct property, mode is also set through set_property while the object is being
  // created.
  g_object_class_install_property(
      gobject_class, PROP_MODE,
      g_param_spec_enum(
          "mode", "Mode", "Mode", pmf_decklink_mode_get_type(), PMF_DECKLINK_MODE_NTSC,
          GParamFlags(G_PARAM_READWRITE | G_PARAM_CONSTRUCT | G_PARAM_STATIC_STRINGS)));
}

static void pmf_decklink_sink_init(PmfDecklinkSink *sink) PMF_NO_THREAD_SAFETY_ANALYSIS {
  // The pad is called "sink" although its template is "videosink".
  sink->videosinkpad = pmf_pad_new_from_template(
      pmf_element_class_get_pad_template(PMF_ELEMENT_GET_CLASS(sink), "videosink"), "sink");
  pmf_pad_set_chain_function(sink->videosinkpad, video_chain);
  sink->audiosinkpad = pmf_pad_new_from_static_template(&audiosink_template, "audiosink");
  pmf_pad_set_chain_function(sink->audiosinkpad, audio_chain);
  for (PmfPad *pad : {sink->videosinkpad, sink->audiosinkpad}) {
    pmf_pad_set_getcaps_function(pad, getcaps);
    pmf_pad_set_setcaps_function(pad, setcaps);
    pmf_pad_set_acceptcaps_function(pad, acceptcaps);
    pmf_element_add_pad(PMF_ELEMENT(sink), pad);
  }
  // GObject allocates the instance without running C++ constructors, so the mutexes are
  // constructed in place here.
  new (&sink->mutex) pmf::Mutex();
  g_cond_init(&sink->cond);
  new (&sink->audio_mutex) pmf::Mutex();
  g_cond_init(&sink->audio_cond);
  sink->callback = new Output(sink);
  sink->mode = PMF_DECKLINK_MODE_NTSC;
}
