// KrlAudioMunge: fills audio gaps with one 200 ms silence buffer per flush.
#include "plugins-teskor/ext/korreldvd/krlaudiomunge.h"

#include <pmf/video/video.h>

#include <cstring>

// Created in class set-up.
PMF_DEBUG_CATEGORY(krl_audio_munge_debug);
// Passes buffers and events from the sink pad to the source pad and watches the segments on the
// way to decide when silence is needed. chain() records that audio has arrived, while sink_event()
// tracks the still state and hands new segments to handle_new_segment(). That updates sink_segment
// first and then may call send_fill(), which takes its timestamp from it. have_audio is the latch
// between these paths: real audio or a delivered fill sets it, and reset() clears it at flush stop
// and on READY to PAUSED.
#define PMF_CAT_DEFAULT krl_audio_munge_debug

namespace {

PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));
PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

// 200 ms of 32-bit float stereo at 48 kHz.
constexpr guint kSilenceBytes = 76800;
// Must agree with kSilenceBytes and kSilenceCaps: 48000 Hz for 0.2 s is 9600 frames, and 9600 x 2
// channels x 4 bytes is 76800. Change one and the others have to follow.
constexpr PmfClockTime kSilenceDuration = 200 * PMF_MSECOND;
constexpr gint64 kFillThreshold = 200 * gint64(PMF_MSECOND);
constexpr char kSilenceCaps[] =
    "audio/x-raw-float, endianness=(int)1234,width=(int)32, channels=(int)2, rate=(int)48000";

PmfElementClass *parent_class = nullptr;

}  // namespace

G_DEFINE_TYPE(KrlAudioMunge, krl_audio_munge, PMF_TYPE_ELEMENT)

namespace {

KrlAudioMunge *munge_of(PmfPad *pad) {
  return KRL_AUDIO_MUNGE(PMF_PAD_PARENT(pad));
}

// Reinitialising the segment also drops its accumulated time, so time counted before a flush
// cannot trigger a fill after it.
void reset(KrlAudioMunge *munge) {
  munge->have_audio = FALSE;
  munge->in_still = FALSE;
  pmf_segment_init(&munge->sink_segment, PMF_FORMAT_TIME);
}

// Streaming thread.
PmfFlowReturn chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  KrlAudioMunge *munge = munge_of(pad);
  if (!munge->have_audio)
    PMF_LOG_OBJECT(munge, "First audio after flush has TS %" PMF_TIME_FORMAT,
                   PMF_TIME_ARGS(PMF_BUFFER_TIMESTAMP(buffer)));
  // Set before the push and whatever its result, so a buffer refused downstream still counts as
  // audio and stops further fills.
  munge->have_audio = TRUE;
  return pmf_pad_push(munge->srcpad, buffer);
}

// Pushes the silence buffer; TRUE when it went through.
bool send_fill(KrlAudioMunge *munge) {
  PmfBuffer *silence = pmf_buffer_new_and_alloc(kSilenceBytes);
  std::memset(PMF_BUFFER_DATA(silence), 0, kSilenceBytes);
  PmfCaps *caps = pmf_caps_from_string(kSilenceCaps);
  pmf_buffer_set_caps(silence, caps);
  pmf_caps_unref(caps);
  PMF_BUFFER_FLAG_SET(silence, PMF_BUFFER_FLAG_DISCONT);
  // The segment's start as it stands after the current event was applied, so sink_segment must be
  // updated before this function is called.
  PMF_BUFFER_TIMESTAMP(silence) = PmfClockTime(munge->sink_segment.start);
  PMF_BUFFER_DURATION(silence) = kSilenceDuration;
  PMF_DEBUG_OBJECT(
      munge, "Sending %u bytes (%" PMF_TIME_FORMAT ") of audio data with TS %" PMF_TIME_FORMAT,
      kSilenceBytes, PMF_TIME_ARGS(kSilenceDuration), PMF_TIME_ARGS(PMF_BUFFER_TIMESTAMP(silence)));
  return pmf_pad_push(munge->srcpad, silence) == PMF_FLOW_OK;
}

gboolean handle_new_segment(KrlAudioMunge *munge, PmfEvent *event) {
  gboolean update;
  gdouble rate, arate;
  PmfFormat format;
  gint64 start, stop, time;
  pmf_event_parse_new_segment_full(event, &update, &rate, &arate, &format, &start, &stop, &time);
  // The threshold and the fill timestamp are times, so a segment in another format is dropped
  // here, leaving sink_segment untouched.
  if (format != PMF_FORMAT_TIME) {
    PMF_DEBUG_OBJECT(munge, "received non TIME newsegment");
    pmf_event_unref(event);
    return FALSE;
  }
  PmfSegment *seg = &munge->sink_segment;
  pmf_segment_set_newsegment_full(seg, update, rate, arate, format, start, stop, time);
  gboolean ret = TRUE;
  // A fresh segment goes downstream before a possible fill, so the silence lands inside it. An
  // update is held back and follows the fill. The push gives the event away, and clearing the
  // pointer keeps the last step from pushing it twice.
  if (!update) {
    PMF_DEBUG_OBJECT(munge,
                     "Sending newsegment: update %d start %" PMF_TIME_FORMAT
                     " stop %" PMF_TIME_FORMAT " accum now %" PMF_TIME_FORMAT,
                     update, PMF_TIME_ARGS(start), PMF_TIME_ARGS(stop), PMF_TIME_ARGS(seg->accum));
    ret = pmf_pad_push_event(munge->srcpad, event);
    event = nullptr;
  }
  // With no audio yet, an update with accum at 250 ms, or at exactly 200 ms, brings a fill and one
  // at 150 ms does not. A fresh segment with 250 ms brings one only during a still.
  if (!munge->have_audio && ((update && seg->accum >= kFillThreshold) || munge->in_still)) {
    PMF_DEBUG_OBJECT(munge,
                     "Sending audio fill with ts %" PMF_TIME_FORMAT ": accum = %" PMF_TIME_FORMAT
                     " still-state=%d",
                     PMF_TIME_ARGS(start), PMF_TIME_ARGS(seg->accum), munge->in_still);
    // A failed push leaves have_audio unset, so a later segment can try again. The failure does
    // not change this function's result.
    if (send_fill(munge))
      munge->have_audio = TRUE;
  } else {
    PMF_LOG_OBJECT(munge,
                   "Not sending audio fill buffer: Not segment update, or segment accum below "
                   "thresh: accum = %" PMF_TIME_FORMAT,
                   PMF_TIME_ARGS(seg->accum));
  }
  if (event)
    ret = pmf_pad_push_event(munge->srcpad, event);
  return ret;
}

// Streaming thread (flush start: any thread).
gboolean sink_event(PmfPad *pad, PmfEvent *event) noexcept {
  KrlAudioMunge *munge = munge_of(pad);
  switch (PMF_EVENT_TYPE(event)) {
    case PMF_EVENT_NEWSEGMENT:
      return handle_new_segment(munge, event);
    case PMF_EVENT_CUSTOM_DOWNSTREAM: {
      gboolean in_still;
      // Other custom events fail the parse and leave in_still alone. Either way the event is
      // forwarded, and a fill waits for the next segment.
      if (pmf_video_event_parse_still_frame(event, &in_still)) {
        munge->in_still = in_still;
        PMF_DEBUG_OBJECT(munge, "AUDIO MUNGE: still-state now %d", in_still);
      }
      break;
    }
    case PMF_EVENT_FLUSH_STOP:
      // Done before the flush stop is forwarded, so the state is fresh before anything that
      // follows it.
      reset(munge);
      break;
    default:
      break;
  }
  return pmf_pad_push_event(munge->srcpad, event);
}

// Each pad's caps go to the other pad.
gboolean setcaps(PmfPad *pad, PmfCaps *caps) noexcept {
  KrlAudioMunge *munge = munge_of(pad);
  PmfPad *other = pad == munge->srcpad ? munge->sinkpad : munge->srcpad;
  return pmf_pad_set_caps(other, caps);
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  // Runs ahead of the parent's handler, so the state is clean before that handler takes the
  // element to PAUSED.
  if (transition == PMF_STATE_CHANGE_READY_TO_PAUSED)
    reset(KRL_AUDIO_MUNGE(element));
  return parent_class->change_state(element, transition);
}

}  // namespace

static void krl_audio_munge_class_init(KrlAudioMungeClass *klass) {
  parent_class = PMF_ELEMENT_CLASS(krl_audio_munge_parent_class);
  // The category is also declared in the header, so it is created only if nothing else has done so
  // yet.
  if (krl_audio_munge_debug == nullptr)
    PMF_DEBUG_CATEGORY_INIT(krl_audio_munge_debug, "krlaudiomunge", 0,
                            "KorrelDVD audio stream regulator");
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = change_state;
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_set_details_simple(element_class, "KrlAudioMunge", "Audio/Filter",
                                       "Korrel DVD audio stream regulator",
                                       "Plumora developers <dev@plumora.invalid>");
}

static void krl_audio_munge_init(KrlAudioMunge *munge) {
  munge->sinkpad = pmf_pad_new_from_static_template(&sink_template, "sink");
  pmf_pad_set_chain_function(munge->sinkpad, chain);
  pmf_pad_set_event_function(munge->sinkpad, sink_event);
  pmf_pad_set_setcaps_function(munge->sinkpad, setcaps);
  pmf_pad_set_getcaps_function(munge->sinkpad, pmf_pad_proxy_getcaps);
  pmf_element_add_pad(PMF_ELEMENT(munge), munge->sinkpad);
  munge->srcpad = pmf_pad_new_from_static_template(&src_template, "src");
  pmf_pad_set_setcaps_function(munge->srcpad, setcaps);
  pmf_pad_set_getcaps_function(munge->srcpad, pmf_pad_proxy_getcaps);
  pmf_element_add_pad(PMF_ELEMENT(munge), munge->srcpad);
  // Gives the segment a valid TIME format from construction on, not just from the first state
  // change.
  reset(munge);
}
