// "mad": MPEG audio decoded through libmad.

#include "plugins-brivet/ext/mad/pmfmad.h"

#include "plugins-brivet/ext/mad/maddecoder.h"

#include <pmf/audio/streamclock.h>
#include <pmf/base/pmfreversegather.h>

#include <cstring>
#include <new>

// Created by the module's init (plugin.cpp).
PMF_DEBUG_CATEGORY(pmf_mad_debug);
// Turns compressed MPEG audio buffers into 32-bit interleaved PCM buffers. chain() queues the
// input in the decoder, and decode_queued() then pulls frames until the decoder wants more data,
// setting caps, sending a pending segment, stamping and pushing as it goes. sink_event() swaps a
// segment that is not in time format for one of its own, and at end of stream drains the decoder
// before the event goes on. These functions share the private record, whose stream state is
// cleared after a flush, at end of stream and on the way back to READY.
#define PMF_CAT_DEFAULT pmf_mad_debug

namespace {

// The last structure leaves layer, rate and channels open, so the values listed before it do not
// limit what can link.
PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
                            PMF_STATIC_CAPS("audio/mpeg, mpegversion = (int) 1, "
                                            "layer = (int) [ 1, 3 ], rate = (int) { 8000, 11025, "
                                            "12000, 16000, 22050, 24000, 32000, 44100, 48000 }, "
                                            "channels = (int) [ 1, 2 ]; "
                                            "audio/mpeg, mpegversion = (int) 1"));
PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("audio/x-raw-int, endianness = (int) BYTE_ORDER, signed = (boolean) true, "
                    "width = (int) 32, depth = (int) 32, rate = (int) { 8000, 11025, 12000, "
                    "16000, 22050, 24000, 32000, 44100, 48000 }, channels = (int) [ 1, 2 ]"));

// Frames that fail in a row before the stream is given up.
constexpr int kMaxBadFramesInARow = 16;

}  // namespace

struct _PmfMadPrivate {
  // Streaming thread: the decoder, the output format, the clock, whether a time segment must
  // go out before the next buffer, and the frames that failed in a row.
  pmf::mad::Decoder decoder;
  // Reused for each frame, so the sample vector keeps its capacity between calls.
  pmf::mad::DecodedFrame frame;
  // Format last accepted downstream; 0 means none yet, so the first frame sets caps.
  int rate = 0;
  int channels = 0;
  pmf::audio::StreamClock clock;
  bool need_segment = false;
  int bad_in_a_row = 0;
  // Input bytes and output buffers since the last reset, compared at end of stream to detect input
  // that held no audio.
  guint64 bytes_in = 0;
  guint64 frames_out = 0;
  // Reverse playback: the output of the chunk being decoded.
  pmf::ReverseGather gather;
};

G_DEFINE_TYPE_WITH_PRIVATE(PmfMad, pmf_mad, PMF_TYPE_ELEMENT)

namespace {

PmfMad *mad_of(PmfPad *pad) {
  return PMF_MAD(PMF_PAD_PARENT(pad));
}

// Leaves rate, channels, need_segment and the gather alone: after a flush the source caps still
// hold, so an unchanged format is not negotiated again.
void reset_stream(PmfMadPrivate *priv) {
  priv->decoder.reset();
  priv->clock.reset();
  priv->bad_in_a_row = 0;
  priv->bytes_in = 0;
  priv->frames_out = 0;
}

// Sets the source caps for the frame's format when it changed. Streaming thread.
bool negotiate(PmfMad *self, const pmf::mad::DecodedFrame &frame) {
  PmfMadPrivate *priv = self->priv;
  if (frame.rate == priv->rate && frame.channels == priv->channels)
    return true;
  PmfCaps *caps = pmf_caps_new_simple("audio/x-raw-int", "endianness", G_TYPE_INT, G_BYTE_ORDER,
                                      "signed", G_TYPE_BOOLEAN, TRUE, "width", G_TYPE_INT, 32,
                                      "depth", G_TYPE_INT, 32, "rate", G_TYPE_INT, frame.rate,
                                      "channels", G_TYPE_INT, frame.channels, nullptr);
  const gboolean ok = pmf_pad_set_caps(self->srcpad, caps);
  pmf_caps_unref(caps);
  if (!ok)
    return false;
  // Stored only after downstream accepted the caps, so a refused format is tried again with the
  // next frame.
  priv->rate = frame.rate;
  priv->channels = frame.channels;
  return true;
}

// Pushes every frame the queued bytes complete. Streaming thread.
PmfFlowReturn decode_queued(PmfMad *self) {
  PmfMadPrivate *priv = self->priv;
  for (;;) {
    switch (priv->decoder.next(priv->frame)) {
      case pmf::mad::Step::kNeedData:
        return PMF_FLOW_OK;
      case pmf::mad::Step::kBadFrame:
        // The count is tested before it is raised, so only the first failure of a run posts a
        // warning; the 16th in a row ends the stream with an error.
        if (priv->bad_in_a_row++ == 0)
          PMF_ELEMENT_WARNING(
              self, STREAM, DECODE, (nullptr),
              ("skipping a frame that does not decode: %s", priv->decoder.error().c_str()));
        if (priv->bad_in_a_row >= kMaxBadFramesInARow) {
          PMF_ELEMENT_ERROR(self, STREAM, DECODE, (nullptr),
                            ("%d frames in a row do not decode: %s", priv->bad_in_a_row,
                             priv->decoder.error().c_str()));
          return PMF_FLOW_ERROR;
        }
        continue;
      case pmf::mad::Step::kFrame:
        break;
    }
    priv->bad_in_a_row = 0;
    const pmf::mad::DecodedFrame &frame = priv->frame;
    // Also keeps the division by the channel count below from dividing by zero.
    if (frame.samples.empty() || frame.channels <= 0)
      continue;
    if (!negotiate(self, frame)) {
      PMF_ELEMENT_ERROR(self, CORE, NEGOTIATION, (nullptr),
                        ("downstream refuses %d Hz with %d channels", frame.rate, frame.channels));
      return PMF_FLOW_NOT_NEGOTIATED;
    }
    // Sent after the caps are set and before the first buffer, taking the place of the segment
    // event that sink_event() dropped. It starts at 0 and has no end.
    if (priv->need_segment) {
      priv->need_segment = false;
      pmf_pad_push_event(self->srcpad,
                         pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_TIME, 0, -1, 0));
    }
    // For example, 1152 samples in each of two channels make 2304 values and 9216 bytes.
    const std::size_t bytes = frame.samples.size() * sizeof(gint32);
    PmfBuffer *buffer = pmf_buffer_try_new_and_alloc(static_cast<guint>(bytes));
    if (!buffer) {
      PMF_ELEMENT_ERROR(self, RESOURCE, FAILED, (nullptr), ("no memory for %zu bytes", bytes));
      return PMF_FLOW_ERROR;
    }
    std::memcpy(PMF_BUFFER_DATA(buffer), frame.samples.data(), bytes);
    // Runs for each frame and relies on the clock ignoring a start once it is running; it takes
    // effect when chain() had no usable input time stamp to start from.
    priv->clock.start_at(0, 0);
    // The clock counts samples per channel: 2304 interleaved values in stereo advance it by 1152.
    priv->clock.stamp(buffer, frame.samples.size() / static_cast<std::size_t>(frame.channels),
                      frame.rate);
    pmf_buffer_set_caps(buffer, PMF_PAD_CAPS(self->srcpad));
    ++priv->frames_out;
    // All output goes through the gather, which chain() tells about each new chunk in reverse
    // playback. A result other than OK stops decoding at once, and frames not yet decoded stay
    // queued in the decoder.
    const PmfFlowReturn ret = priv->gather.output(self->srcpad, buffer);
    if (ret != PMF_FLOW_OK)
      return ret;
  }
}

// Streaming thread.
PmfFlowReturn chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  PmfMad *self = mad_of(pad);
  PmfMadPrivate *priv = self->priv;
  if (priv->gather.backwards() && PMF_BUFFER_IS_DISCONT(buffer)) {
    // A chunk from earlier in the stream: what the last one decoded goes out, and decoding
    // starts afresh, since the bit reservoir of the bytes before is not this chunk's.
    const PmfFlowReturn ret = priv->gather.take_input(self->srcpad, buffer);
    if (ret != PMF_FLOW_OK) {
      // The input buffer belongs to this function, so the early return has to release it as well.
      pmf_buffer_unref(buffer);
      return ret;
    }
    priv->decoder.reset();
    priv->clock.reset();
  }
  // While a replacement segment is pending, output times count from 0, so input time stamps must
  // not start the clock.
  if (!priv->clock.started() && PMF_BUFFER_TIMESTAMP_IS_VALID(buffer) && !priv->need_segment)
    priv->clock.start_at(PMF_BUFFER_TIMESTAMP(buffer), 0);
  // The decoder copies the bytes into its own queue, which is why the buffer can be released
  // before decoding.
  priv->decoder.push(PMF_BUFFER_DATA(buffer), PMF_BUFFER_SIZE(buffer));
  priv->bytes_in += PMF_BUFFER_SIZE(buffer);
  pmf_buffer_unref(buffer);
  return decode_queued(self);
}

// Streaming thread (serialized events), any thread (flush start).
gboolean sink_event(PmfPad *pad, PmfEvent *event) noexcept {
  PmfMad *self = mad_of(pad);
  PmfMadPrivate *priv = self->priv;
  switch (PMF_EVENT_TYPE(event)) {
    case PMF_EVENT_NEWSEGMENT: {
      PmfFormat format;
      pmf_event_parse_new_segment(event, nullptr, nullptr, &format, nullptr, nullptr, nullptr);
      // The event is consumed here and reported as handled; decode_queued() sends a time segment
      // once a frame is ready.
      if (format != PMF_FORMAT_TIME) {
        // A byte stream: the output's times count from 0.
        priv->need_segment = true;
        pmf_event_unref(event);
        return TRUE;
      }
      priv->need_segment = false;
      break;
    }
    case PMF_EVENT_FLUSH_STOP:
      reset_stream(priv);
      break;
    case PMF_EVENT_EOS:
      // The order matters: finish() adds the guard bytes libmad needs for the last frame,
      // decode_queued() pushes what remains, and only then does the event travel on. The reset
      // afterwards clears the decoder's finished state so another stream can follow.
      priv->decoder.finish();
      // An empty stream is no error, and a failure inside decode_queued() is not reported a second
      // time.
      if (decode_queued(self) == PMF_FLOW_OK && priv->bytes_in > 0 && priv->frames_out == 0)
        PMF_ELEMENT_ERROR(self, STREAM, DECODE, (nullptr),
                          ("no MPEG audio frame in %" G_GUINT64_FORMAT " bytes", priv->bytes_in));
      reset_stream(priv);
      break;
    default:
      break;
  }
  // The gather sees a serialized event before it is forwarded, so that it can act on held output
  // first.
  if (PMF_EVENT_IS_SERIALIZED(event))
    priv->gather.follow_event(self->srcpad, event);
  return pmf_pad_push_event(self->srcpad, event);
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  // The parent class goes first, and the state used for streaming is cleared only after it
  // returns.
  const PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_mad_parent_class)->change_state(element, transition);
  if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY) {
    PmfMadPrivate *priv = PMF_MAD(element)->priv;
    reset_stream(priv);
    priv->gather.reset();
    // Forgetting the format makes the first frame of the next run set the caps again.
    priv->rate = 0;
    priv->channels = 0;
    priv->need_segment = false;
  }
  return ret;
}

void finalize(GObject *object) noexcept {
  // GObject frees the private memory without running C++ destructors, so the record is destroyed
  // by hand, before the parent's finalize.
  PMF_MAD(object)->priv->~PmfMadPrivate();
  G_OBJECT_CLASS(pmf_mad_parent_class)->finalize(object);
}

}  // namespace

static void pmf_mad_class_init(PmfMadClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = finalize;
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = change_state;
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "mad mp3 decoder", "Codec/Decoder/Audio",
                                       "Uses mad code to decode mp3 streams",
                                       "Plumora developers <dev@plumora.invalid>");
}

static void pmf_mad_init(PmfMad *self) {
  self->priv = static_cast<PmfMadPrivate *>(pmf_mad_get_instance_private(self));
  // GObject only supplies zeroed memory; the constructor must run before the pads, whose functions
  // use the record, are added.
  new (self->priv) PmfMadPrivate();

  self->sinkpad = pmf_pad_new_from_static_template(&sink_template, "sink");
  pmf_pad_set_chain_function(self->sinkpad, chain);
  pmf_pad_set_event_function(self->sinkpad, sink_event);
  pmf_element_add_pad(PMF_ELEMENT(self), self->sinkpad);

  self->srcpad = pmf_pad_new_from_static_template(&src_template, "src");
  pmf_pad_use_fixed_caps(self->srcpad);
  pmf_element_add_pad(PMF_ELEMENT(self), self->srcpad);
}
