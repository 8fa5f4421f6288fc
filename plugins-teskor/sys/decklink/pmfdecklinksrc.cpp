// "decklinksrc": capture from a DeckLink card.
#include "plugins-teskor/sys/decklink/pmfdecklinksrc.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

// Captures video and audio from a card and pushes them downstream as timestamped buffers. Going
// from NULL to READY opens and configures the card, installs a callback object and starts both the
// streams and a task. The SDK's capture thread calls the delegate, which parks one frame with its
// audio in a slot guarded by the element's mutex. The task empties the slot, copies the data,
// gives the SDK objects back and pushes from its own thread, so a slow downstream never blocks the
// capture thread. Teardown must end the task first, then the streams, and empty the slot last.
PMF_DEBUG_CATEGORY(pmf_decklink_src_debug_category);
#define PMF_CAT_DEFAULT pmf_decklink_src_debug_category

using namespace pmf::decklink;

namespace {

// GObject reserves property id 0, so PROP_0 only keeps that number out of use.
enum { PROP_0, PROP_MODE, PROP_CONNECTION, PROP_AUDIO_INPUT, PROP_SUBDEVICE };

// These fixed values must agree with the EnableAudioInput call in pmf_decklink_src_start and with
// the caps and 4-byte sample frames in the task.
PmfStaticPadTemplate audiosrc_template = PMF_STATIC_PAD_TEMPLATE(
    "audiosrc", PMF_PAD_SRC, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("audio/x-raw-int,width=16,depth=16,channels=2,rate=48000"));

// A flow result that ends streaming: not linked, or an error below end of stream.
bool fatal(PmfFlowReturn ret) {
  // The second comparison is strict, so PMF_FLOW_UNEXPECTED itself, the end of stream, does not
  // count as fatal.
  return ret == PMF_FLOW_NOT_LINKED || ret < PMF_FLOW_UNEXPECTED;
}

// The SDK's capture thread hands frames to the element through this object.
class DeckLinkCaptureDelegate : public IDeckLinkInputCallback {
 public:
  DeckLinkCaptureDelegate() = default;

  HRESULT QueryInterface(REFIID, void **) override { return E_NOINTERFACE; }
  ULONG AddRef() override {
    // References may be taken and dropped on different threads, here by the SDK's thread and the
    // application's, so the count changes only under the lock.
    pmf::MutexGuard guard(&m_mutex);
    return ++m_refCount;
  }
  ULONG Release() override {
    ULONG count;
    {
      // The inner scope lets go of the mutex before the delete below. The mutex is a member, so
      // deleting while the guard still held it would unlock destroyed memory.
      pmf::MutexGuard guard(&m_mutex);
      count = --m_refCount;
    }
    if (count == 0)
      delete this;
    return count;
  }
  HRESULT VideoInputFormatChanged(std::uint32_t, void *, std::uint32_t) override {
    // A format change is only logged. Capture goes on in the mode chosen at start, and the task
    // copes with frames whose size no longer fits that mode.
    PMF_ERROR("moo");
    return S_OK;
  }
  HRESULT VideoInputFrameArrived(IDeckLinkVideoInputFrame *frame,
                                 IDeckLinkAudioInputPacket *audio) override;

  // The element, as a plain pointer without a reference. The streams must therefore have ended
  // before the element is finalized, which pmf_decklink_src_stop sees to.
  gpointer priv = nullptr;

 private:
  // Private, so that Release is the only way to destroy the object; it can be neither deleted from
  // outside nor put on the stack.
  ~DeckLinkCaptureDelegate() override = default;

  pmf::Mutex m_mutex;
  // Starts at zero: the creator holds no reference, and the object lives on those that others take
  // with AddRef.
  ULONG m_refCount PMF_GUARDED_BY(m_mutex) = 0;
};

// Runs on the SDK's capture thread and never waits for room: a frame either goes into the free
// slot or is counted as dropped. Every path returns S_OK, so a dropped or empty frame is not
// reported to the SDK as an error.
HRESULT DeckLinkCaptureDelegate::VideoInputFrameArrived(IDeckLinkVideoInputFrame *frame,
                                                        IDeckLinkAudioInputPacket *audio) {
  g_return_val_if_fail(priv != NULL, S_OK);
  g_return_val_if_fail(PMF_IS_DECKLINK_SRC(priv), S_OK);
  if (frame == nullptr)
    return S_OK;
  PmfDecklinkSrc *src = PMF_DECKLINK_SRC(priv);
  // This return comes before frame_num is touched, so a frame without a signal takes no number and
  // never reaches the slot.
  if (frame->GetFlags() & bmdFrameHasNoInputSource) {
    PMF_DEBUG_OBJECT(src, "Frame received - No input signal detected");
    return S_OK;
  }
  PMF_DEBUG_OBJECT(src, "Frame received [%s] - %s - Size: %li bytes", "No timecode", "Valid Frame",
                   frame->GetRowBytes() * frame->GetHeight());
  src->mutex.lock();
  // Dropped frames are numbered too, which keeps timestamps true to capture time. If frame 1
  // arrives while frame 0 is still pending, it is lost, and frame 2 is later stamped two periods
  // in, leaving a visible gap.
  src->frame_num++;
  if (src->video_frame != nullptr) {
    src->dropped_frames++;
  } else {
    // The slot owns this reference. It keeps the frame alive after the callback returns, until the
    // task or pmf_decklink_src_stop releases it.
    frame->AddRef();
    src->video_frame = frame;
    // Kept apart from frame_num, which may move on through dropped frames before the task empties
    // the slot.
    src->video_frame_num = src->frame_num;
    // Audio is stored only along with its video frame, so whatever lies in the slot always belongs
    // together.
    if (audio != nullptr) {
      audio->AddRef();
      src->audio_frame = audio;
    }
  }
  g_cond_signal(&src->cond);
  src->mutex.unlock();
  return S_OK;
}

// Start time of a frame, computed from its number rather than by adding up durations, so rounding
// never accumulates. At 30000/1001 fps with PMF_SECOND at 10^9, frame 1 starts at 33366666 and
// frame 2 at 66733333; the duration the task derives for frame 1 is the difference, 33366667.
PmfClockTime frame_time(guint64 number, const PmfDecklinkMode *mode) {
  return PmfClockTime(number * PMF_SECOND * guint64(mode->fps_d) / guint64(mode->fps_n));
}

// The element's task: pushes the pending frame and its audio.
void pmf_decklink_src_task(gpointer data) noexcept {
  PmfDecklinkSrc *src = PMF_DECKLINK_SRC(data);
  PMF_DEBUG_OBJECT(src, "task");
  src->mutex.lock();
  // The loop rechecks both conditions because a condition wait may wake without a signal.
  while (src->video_frame == nullptr && !src->stop)
    g_cond_wait(&src->cond, src->mutex.native());
  // The exchange moves the slot's references into locals and frees the slot within the same lock,
  // so the capture thread can store the next frame while this one is copied and pushed. From here
  // on each path must release both objects.
  IDeckLinkVideoInputFrame *video_frame = std::exchange(src->video_frame, nullptr);
  IDeckLinkAudioInputPacket *audio_frame = std::exchange(src->audio_frame, nullptr);
  const guint64 number = src->video_frame_num;
  const gboolean stop = src->stop;
  const int dropped = src->dropped_frames;
  src->mutex.unlock();
  // A frame may have arrived together with the stop request; it is released here without being
  // pushed.
  if (stop) {
    PMF_DEBUG_OBJECT(src, "stopping task");
    if (video_frame != nullptr)
      video_frame->Release();
    if (audio_frame != nullptr)
      audio_frame->Release();
    return;
  }
  // dropped_frames is a running total, and dropped_frames_old is the total last reported. With 3
  // reported and 5 now, the warning says 2 dropped out of 5; without new drops nothing is posted.
  if (dropped - src->dropped_frames_old > 0) {
    PMF_ELEMENT_WARNING(src, RESOURCE, READ,
                        ("Dropped %d frame(s), for a total of %d frame(s)",
                         dropped - src->dropped_frames_old, dropped),
                        (NULL));
    src->dropped_frames_old = dropped;
  }

  const PmfDecklinkMode *mode = pmf_decklink_get_mode(src->mode);
  // 8-bit YUV 4:2:2, as enabled in pmf_decklink_src_start, takes two bytes a pixel: a 720x486 mode
  // needs 699840 bytes.
  const guint size = guint(mode->width * mode->height * 2);
  void *bytes = nullptr;
  video_frame->GetBytes(&bytes);
  // A frame of another format than the mode's (after a format change) may hold less.
  const gsize held =
      gsize(std::max<long>(0, video_frame->GetRowBytes() * video_frame->GetHeight()));
  // Every frame is copied (copy_data): the SDK's frame goes back to it at once.
  PmfBuffer *buffer = pmf_buffer_new_and_alloc(size);
  // Clearing first matters when the frame holds less than the mode's size: the tail is then zeros
  // instead of uninitialised memory. The minimum below also cuts off a frame that is larger than
  // the buffer.
  memset(PMF_BUFFER_DATA(buffer), 0, size);
  memcpy(PMF_BUFFER_DATA(buffer), bytes, std::min<gsize>(size, held));
  video_frame->Release();
  PMF_BUFFER_TIMESTAMP(buffer) = frame_time(number, mode);
  PMF_BUFFER_DURATION(buffer) = frame_time(number + 1, mode) - PMF_BUFFER_TIMESTAMP(buffer);
  PMF_BUFFER_OFFSET(buffer) = number;
  PMF_BUFFER_OFFSET_END(buffer) = number;

  // Downstream needs the segment before any data, so it goes out ahead of the first buffer after
  // each start, and that buffer is marked as a discontinuity.
  if (!src->segment_sent) {
    PMF_BUFFER_FLAG_SET(buffer, PMF_BUFFER_FLAG_DISCONT);
    if (!pmf_pad_push_event(
            src->videosrcpad,
            pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_TIME, 0, PMF_CLOCK_TIME_NONE, 0))) {
      PMF_ERROR_OBJECT(src, "new segment event ret=%d", FALSE);
      // The buffer was never pushed, so it is still owned here. segment_sent stays FALSE, and the
      // next frame tries the event again.
      pmf_buffer_unref(buffer);
      if (audio_frame != nullptr)
        audio_frame->Release();
      return;
    }
    src->segment_sent = TRUE;
  }
  if (src->video_caps == nullptr)
    src->video_caps = pmf_decklink_mode_get_caps(src->mode);
  pmf_buffer_set_caps(buffer, src->video_caps);
  PmfFlowReturn ret = pmf_pad_push(src->videosrcpad, buffer);
  if (fatal(ret))
    PMF_ELEMENT_ERROR(src, CORE, NEGOTIATION, (NULL), (NULL));

  // Without a linked audio pad no buffer is built, and the packet is simply released at the end.
  if (pmf_pad_is_linked(src->audiosrcpad) && audio_frame != nullptr) {
    const long frames = audio_frame->GetSampleFrameCount();
    void *samples = nullptr;
    audio_frame->GetBytes(&samples);
    // One sample frame is 4 bytes: two channels of 16 bits.
    PmfBuffer *audio = pmf_buffer_new_and_alloc(guint(frames * 4));
    memcpy(PMF_BUFFER_DATA(audio), samples, gsize(frames) * 4);
    PMF_BUFFER_TIMESTAMP(audio) = src->num_audio_samples * PMF_SECOND / 48000;
    // The duration is the next packet's start minus this one's, so packets join without gaps or
    // overlaps despite rounding. With PMF_SECOND at 10^9, a first packet of 1601 frames lasts
    // 33354166, exactly where the second one starts.
    PMF_BUFFER_DURATION(audio) = (src->num_audio_samples + guint64(frames)) * PMF_SECOND / 48000 -
                                 PMF_BUFFER_TIMESTAMP(audio);
    src->num_audio_samples += guint64(frames);
    if (src->audio_caps == nullptr)
      src->audio_caps =
          pmf_caps_new_simple("audio/x-raw-int", "endianness", G_TYPE_INT, 1234, "signed",
                              G_TYPE_BOOLEAN, TRUE, "depth", G_TYPE_INT, 16, "width", G_TYPE_INT,
                              16, "channels", G_TYPE_INT, 2, "rate", G_TYPE_INT, 48000, NULL);
    pmf_buffer_set_caps(audio, src->audio_caps);
    ret = pmf_pad_push(src->audiosrcpad, audio);
    if (fatal(ret))
      PMF_ELEMENT_ERROR(src, CORE, NEGOTIATION, (NULL), (NULL));
  }
  // Stands outside the block above because the packet must also be released when the audio pad is
  // not linked.
  if (audio_frame != nullptr)
    audio_frame->Release();
}

// Lets go of the input interface before the card it was queried from. Shared by the failure paths
// of start and by stop.
void release_device(PmfDecklinkSrc *src) {
  pmf::decklink::release(&src->input);
  pmf::decklink::release(&src->decklink);
}

// Brings the card from closed to streaming and then starts the task. A step that fails after the
// card is open releases what was acquired, posts a message naming the step and returns its result,
// which makes the state change fail.
bool pmf_decklink_src_start(PmfDecklinkSrc *src) {
  PMF_DEBUG_OBJECT(src, "start");
  const char *failure = nullptr;
  src->decklink = pmf::decklink::open_card(src->subdevice, &failure);
  if (src->decklink == nullptr)
    return pmf::decklink::post_start_failure(PMF_ELEMENT(src), true, src->subdevice, failure);
  if (src->decklink->QueryInterface(IID_IDeckLinkInput, reinterpret_cast<void **>(&src->input)) !=
      S_OK) {
    // Cleared so that release_device does not act on whatever the failed query left in the field.
    src->input = nullptr;
    release_device(src);
    return pmf::decklink::post_start_failure(PMF_ELEMENT(src), true, src->subdevice,
                                             "query interface failed");
  }
  auto *delegate = new DeckLinkCaptureDelegate;
  // Must be set before the delegate is installed, since the callback does nothing without it.
  delegate->priv = src;
  src->input->SetCallback(delegate);

  IDeckLinkConfiguration *config = nullptr;
  if (src->decklink->QueryInterface(IID_IDeckLinkConfiguration,
                                    reinterpret_cast<void **>(&config)) != S_OK) {
    release_device(src);
    return pmf::decklink::post_start_failure(PMF_ELEMENT(src), true, src->subdevice,
                                             "query interface failed");
  }
  // Each row pairs a video connector with the audio input used when the audio setting is
  // automatic. The connection property's value is the row number, so the rows must keep the order
  // of PmfDecklinkConnectionEnum.
  static const struct {
    std::int64_t connection;
    std::int64_t audio;
  } kConnections[] = {
      {bmdVideoConnectionSDI, bmdAudioConnectionEmbedded},
      {bmdVideoConnectionHDMI, bmdAudioConnectionEmbedded},
      {bmdVideoConnectionOpticalSDI, bmdAudioConnectionEmbedded},
      {bmdVideoConnectionComponent, bmdAudioConnectionAnalog},
      {bmdVideoConnectionComposite, bmdAudioConnectionAnalog},
      {bmdVideoConnectionSVideo, bmdAudioConnectionAnalog},
  };
  // The clamp keeps the index inside the table: 7 would select row 5, S-Video, and a negative
  // value becomes a huge unsigned one and lands there too.
  const auto &connection = kConnections[std::min<guint>(src->connection, 5)];
  if (config->SetInt(bmdDeckLinkConfigVideoInputConnection, connection.connection) != S_OK) {
    // Failures from here on are only noted in the variable, so that the configuration interface is
    // released in one place, whatever the outcome.
    failure = "set configuration (input source)";
  } else if (src->connection == PMF_DECKLINK_CONNECTION_COMPOSITE &&
             config->SetInt(bmdDeckLinkConfigAnalogVideoInputFlags,
                            bmdAnalogVideoFlagCompositeSetup75) != S_OK) {
    failure = "set configuration (composite setup)";
  } else {
    // An explicit audio setting overrides the pairing from the table. Composite video normally
    // takes analog audio, but with AES/EBU selected it takes that instead.
    std::int64_t audio = connection.audio;
    if (src->audio_connection == PMF_DECKLINK_AUDIO_CONNECTION_EMBEDDED)
      audio = bmdAudioConnectionEmbedded;
    else if (src->audio_connection == PMF_DECKLINK_AUDIO_CONNECTION_AES_EBU)
      audio = bmdAudioConnectionAESEBU;
    else if (src->audio_connection == PMF_DECKLINK_AUDIO_CONNECTION_ANALOG)
      audio = bmdAudioConnectionAnalog;
    if (config->SetInt(bmdDeckLinkConfigAudioInputConnection, audio) != S_OK)
      failure = "set configuration (audio input connection)";
  }
  config->Release();
  if (failure != nullptr) {
    release_device(src);
    return pmf::decklink::post_start_failure(PMF_ELEMENT(src), true, src->subdevice, failure);
  }
  const PmfDecklinkMode *mode = pmf_decklink_get_mode(src->mode);
  if (src->input->EnableVideoInput(mode->mode, bmdFormat8BitYUV, 0) != S_OK) {
    release_device(src);
    return pmf::decklink::post_start_failure(PMF_ELEMENT(src), true, src->subdevice,
                                             "enable video input failed");
  }
  if (src->input->EnableAudioInput(bmdAudioSampleRate48kHz, bmdAudioSampleType16bitInteger, 2) !=
      S_OK) {
    release_device(src);
    return pmf::decklink::post_start_failure(PMF_ELEMENT(src), true, src->subdevice,
                                             "enable audio input failed");
  }
  {
    // An earlier stop left the flag TRUE. It has to be cleared before the task starts, or the
    // task's first pass would take the stop path.
    pmf::MutexGuard guard(&src->mutex);
    src->stop = FALSE;
  }
  src->segment_sent = FALSE;
  // Frames may arrive as soon as this succeeds, before the task runs. The first waits in the slot,
  // and further ones count as dropped.
  if (src->input->StartStreams() != S_OK) {
    release_device(src);
    return pmf::decklink::post_start_failure(PMF_ELEMENT(src), true, src->subdevice,
                                             "start streams failed");
  }
  // The same lock was handed to the task in pmf_decklink_src_init.
  pmf::StreamGuard guard(&src->task_mutex);
  pmf_task_start(src->task);
  return true;
}

// Undoes start, and the order matters. The task is told to stop before the flag wakes it, so that
// it is not run again after returning; the join then waits for its last pass, and only after that
// are the streams and the card taken down.
void pmf_decklink_src_stop(PmfDecklinkSrc *src) {
  pmf_task_stop(src->task);
  src->mutex.lock();
  src->stop = TRUE;
  // The task may be asleep waiting for a frame that never comes, for instance without an input
  // signal; without this wake-up the join would hang.
  g_cond_signal(&src->cond);
  src->mutex.unlock();
  pmf_task_join(src->task);
  if (src->input != nullptr) {
    src->input->StopStreams();
    src->input->DisableVideoInput();
    src->input->DisableAudioInput();
  }
  release_device(src);
  // Done last because the capture thread could still fill the slot after the task ended, up to the
  // moment the streams stopped.
  src->mutex.lock();
  if (src->video_frame != nullptr)
    std::exchange(src->video_frame, nullptr)->Release();
  if (src->audio_frame != nullptr)
    std::exchange(src->audio_frame, nullptr)->Release();
  src->mutex.unlock();
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept;

// Serves both pads: audio gets a copy of its template's caps, video the caps of the currently
// configured mode. The parent reference taken on entry is dropped before returning.
PmfCaps *getcaps(PmfPad *pad) noexcept {
  PmfDecklinkSrc *src = PMF_DECKLINK_SRC(pmf_object_get_parent(PMF_OBJECT(pad)));
  PMF_DEBUG_OBJECT(src, "getcaps");
  PmfCaps *caps = pad == src->audiosrcpad ? pmf_caps_copy(pmf_pad_get_pad_template_caps(pad))
                                          : pmf_decklink_mode_get_caps(src->mode);
  pmf_object_unref(src);
  return caps;
}

// Nothing is negotiated here: the format follows from the mode and the fixed audio settings, and
// the task puts the caps on each buffer itself.
gboolean setcaps(PmfPad *, PmfCaps *) noexcept {
  return TRUE;
}
gboolean acceptcaps(PmfPad *, PmfCaps *) noexcept {
  return TRUE;
}

gboolean send_event(PmfElement *element, PmfEvent *event) noexcept {
  // No event is handled: a seek or anything else must not appear to succeed.
  PMF_DEBUG_OBJECT(element, "event %s not handled", PMF_EVENT_TYPE_NAME(event));
  // The handler owns the event it is given, so it must be released even when refused.
  pmf_event_unref(event);
  return FALSE;
}

gboolean query(PmfElement *, PmfQuery *) noexcept {
  return FALSE;
}

// Values are only stored. The connection, audio input and subdevice are applied in
// pmf_decklink_src_start, so changing them while the card is open takes effect at the next NULL to
// READY.
void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  g_return_if_fail(PMF_IS_DECKLINK_SRC(object));
  PmfDecklinkSrc *src = PMF_DECKLINK_SRC(object);
  switch (prop_id) {
    case PROP_MODE:
      src->mode = PmfDecklinkModeEnum(g_value_get_enum(value));
      break;
    case PROP_CONNECTION:
      src->connection = PmfDecklinkConnectionEnum(g_value_get_enum(value));
      break;
    case PROP_AUDIO_INPUT:
      src->audio_connection = PmfDecklinkAudioConnectionEnum(g_value_get_enum(value));
      break;
    case PROP_SUBDEVICE:
      src->subdevice = g_value_get_int(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  g_return_if_fail(PMF_IS_DECKLINK_SRC(object));
  PmfDecklinkSrc *src = PMF_DECKLINK_SRC(object);
  switch (prop_id) {
    case PROP_MODE:
      g_value_set_enum(value, src->mode);
      break;
    case PROP_CONNECTION:
      g_value_set_enum(value, src->connection);
      break;
    case PROP_AUDIO_INPUT:
      g_value_set_enum(value, src->audio_connection);
      break;
    case PROP_SUBDEVICE:
      g_value_set_int(value, src->subdevice);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

}  // namespace

// Defines the parent class pointer that change_state and finalize chain up through, which is why
// their bodies come after it.
G_DEFINE_TYPE_WITH_CODE(PmfDecklinkSrc, pmf_decklink_src, PMF_TYPE_ELEMENT,
                        PMF_DEBUG_CATEGORY_INIT(pmf_decklink_src_debug_category, "decklinksrc", 0,
                                                "debug category for decklinksrc element"))

namespace {

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  PmfDecklinkSrc *src = PMF_DECKLINK_SRC(element);
  // The card is opened before the parent class acts, so a failure leaves the parent's state
  // untouched.
  if (transition == PMF_STATE_CHANGE_NULL_TO_READY && !pmf_decklink_src_start(src))
    return PMF_STATE_CHANGE_FAILURE;
  PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_decklink_src_parent_class)->change_state(element, transition);
  switch (transition) {
    case PMF_STATE_CHANGE_READY_TO_PAUSED:
    case PMF_STATE_CHANGE_PLAYING_TO_PAUSED:
      // A live capture cannot promise a buffer while paused, so success is turned into NO_PREROLL;
      // other results, failures included, pass through unchanged.
      if (ret == PMF_STATE_CHANGE_SUCCESS)
        ret = PMF_STATE_CHANGE_NO_PREROLL;
      break;
    case PMF_STATE_CHANGE_READY_TO_NULL:
      // Runs after the parent's own transition and whatever its result, so the card is given back
      // in any case.
      pmf_decklink_src_stop(src);
      break;
    default:
      break;
  }
  return ret;
}

void finalize(GObject *object) noexcept PMF_NO_THREAD_SAFETY_ANALYSIS {
  g_return_if_fail(PMF_IS_DECKLINK_SRC(object));
  PmfDecklinkSrc *src = PMF_DECKLINK_SRC(object);
  g_cond_clear(&src->cond);
  // The mutex was built with placement new in pmf_decklink_src_init, so its destructor has to be
  // called by hand.
  src->mutex.~Mutex();
  // The task was given a pointer to task_mutex, so it is let go before that lock is cleared.
  pmf_object_unref(src->task);
  pmf_rec_mutex_clear(&src->task_mutex);
  if (src->audio_caps != nullptr)
    pmf_caps_unref(src->audio_caps);
  if (src->video_caps != nullptr)
    pmf_caps_unref(src->video_caps);
  G_OBJECT_CLASS(pmf_decklink_src_parent_class)->finalize(object);
}

}  // namespace

static void pmf_decklink_src_class_init(PmfDecklinkSrcClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = change_state;
  element_class->send_event = send_event;
  element_class->query = query;
  pmf_element_class_add_static_pad_template(element_class, &audiosrc_template);
  // The video template cannot be a static one like the audio template, because its caps are put
  // together at run time from the supported modes.
  pmf_element_class_add_pad_template(element_class,
                                     pmf_pad_template_new("videosrc", PMF_PAD_SRC, PMF_PAD_ALWAYS,
                                                          pmf_decklink_mode_get_template_caps()));
  pmf_element_class_set_details_simple(element_class, "DeckLink Source", "Source/Video",
                                       "Decklink source", "David Schleef <ds@schleef.org>");
  // G_PARAM_CONSTRUCT makes GObject set each property while an instance is created, after its init
  // function, so the defaults given below are the ones that hold; keep them equal to those in
  // pmf_decklink_src_init.
  const auto flags = GParamFlags(G_PARAM_READWRITE | G_PARAM_CONSTRUCT | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      gobject_class, PROP_MODE,
      g_param_spec_enum("mode", "Mode", "Mode", pmf_decklink_mode_get_type(),
                        PMF_DECKLINK_MODE_NTSC, flags));
  g_object_class_install_property(
      gobject_class, PROP_CONNECTION,
      g_param_spec_enum("connection", "Connection", "Connection",
                        pmf_decklink_connection_get_type(), PMF_DECKLINK_CONNECTION_SDI, flags));
  g_object_class_install_property(
      gobject_class, PROP_AUDIO_INPUT,
      g_param_spec_enum("audio-input", "Audio Input", "Audio Input Connection",
                        pmf_decklink_audio_connection_get_type(),
                        PMF_DECKLINK_AUDIO_CONNECTION_AUTO, flags));
  g_object_class_install_property(
      gobject_class, PROP_SUBDEVICE,
      g_param_spec_int("subdevice", "Subdevice", "Subdevice", 0, 3, 0, flags));
}

// GObject hands over zero-filled memory, so pointers, counters and flags not set here start as
// null, 0 and FALSE. The task is only created; pmf_decklink_src_start sets it running.
static void pmf_decklink_src_init(PmfDecklinkSrc *src) PMF_NO_THREAD_SAFETY_ANALYSIS {
  pmf_rec_mutex_init(&src->task_mutex);
  src->task = pmf_task_create(pmf_decklink_src_task, src);
  pmf_task_set_lock(src->task, &src->task_mutex);
  src->audiosrcpad = pmf_pad_new_from_static_template(&audiosrc_template, "audiosrc");
  src->videosrcpad = pmf_pad_new_from_template(
      pmf_element_class_get_pad_template(PMF_ELEMENT_GET_CLASS(src), "videosrc"), "videosrc");
  for (PmfPad *pad : {src->audiosrcpad, src->videosrcpad}) {
    pmf_pad_set_getcaps_function(pad, getcaps);
    pmf_pad_set_setcaps_function(pad, setcaps);
    pmf_pad_set_acceptcaps_function(pad, acceptcaps);
    pmf_element_add_pad(PMF_ELEMENT(src), pad);
  }
  // GObject does not run C++ constructors, so the mutex is constructed in place; finalize holds
  // the matching destructor call.
  new (&src->mutex) pmf::Mutex();
  g_cond_init(&src->cond);
  // The delegate increments before it uses the number, so the maximum wraps round to 0 and the
  // first captured frame gets number 0 and timestamp 0.
  src->frame_num = G_MAXUINT64;
  src->copy_data = TRUE;
  src->mode = PMF_DECKLINK_MODE_NTSC;
  src->connection = PMF_DECKLINK_CONNECTION_SDI;
  src->audio_connection = PMF_DECKLINK_AUDIO_CONNECTION_AUTO;
}
