// "pitch": float audio raised or lowered in pitch at the same tempo, through libsoundtouch.

#include "plugins-teskor/ext/soundtouch/pmfpitch.h"

#include <pmf/audio/streamclock.h>
#include <pmf/controller/pmfcontroller.h>
#include <pmf/cxx/lock.h>

#include <SoundTouch.h>

#include <algorithm>
#include <new>
#include <vector>

// Created by the module's init (plugin.cpp).
PMF_DEBUG_CATEGORY(pmf_pitch_debug);
// Shifts the pitch of float audio by putting each buffer into a SoundTouch processor and pushing
// whatever it has finished. sink_setcaps configures the processor, chain applies the current
// factor, puts the samples in and calls push_ready, and sink_event drains the rest at end of
// stream. The two frame counters keep the output from growing longer than the input, and the clock
// stamps what goes out. Only the pitch property is shared under the object lock; the stream state
// has no lock and relies on streaming having stopped before others reset it.
#define PMF_CAT_DEFAULT pmf_pitch_debug

namespace {

#define PITCH_CAPS                                                              \
  "audio/x-raw-float, rate = (int) [ 8000, MAX ], channels = (int) [ 1, 16 ], " \
  "endianness = (int) BYTE_ORDER, width = (int) 32"

PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS(PITCH_CAPS));
PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS(PITCH_CAPS));

// GObject reserves property id 0, so the real ids start at 1.
enum { PROP_0, PROP_PITCH };

constexpr float kDefaultPitch = 1.0f;

}  // namespace

struct _PmfPitchPrivate {
  // The factor "pitch" set; the streaming thread reads it per buffer.
  pmf::ObjectLocked<float> pitch{kDefaultPitch};

  // Streaming thread: the library's processor, the format, the factor it has, frames in and
  // out since the stream started (the output stops at the input's length), the clock and the
  // input's segment (for the stream time a controller drives "pitch" by).
  soundtouch::SoundTouch processor;
  gint rate = 0;
  gint channels = 0;
  // Matches the factor a new processor starts with, so setPitch is first called when the property
  // differs from 1.0.
  float applied_pitch = kDefaultPitch;
  guint64 frames_in = 0;
  guint64 frames_out = 0;
  pmf::audio::StreamClock clock;
  PmfSegment segment{};
};

G_DEFINE_TYPE_WITH_PRIVATE(PmfPitch, pmf_pitch, PMF_TYPE_ELEMENT)

namespace {

using pmf::MutexGuard;

PmfPitch *pitch_of(PmfPad *pad) {
  return PMF_PITCH(PMF_PAD_PARENT(pad));
}

// Forgets the stream. Streaming thread, or a thread that stopped it.
void reset_stream(PmfPitchPrivate *priv) {
  // This drops the samples held but not the processor's settings, so rate, channels and
  // applied_pitch stay true.
  priv->processor.clear();
  priv->clock.reset();
  // Both counters go back together, because push_ready subtracts one from the other as unsigned
  // numbers.
  priv->frames_in = 0;
  priv->frames_out = 0;
}

// Streaming thread (caps of a buffer) or any thread that sets caps.
gboolean sink_setcaps(PmfPad *pad, PmfCaps *caps) noexcept {
  PmfPitch *self = pitch_of(pad);
  PmfPitchPrivate *priv = self->priv;
  const PmfStructure *structure = pmf_caps_get_structure(caps, 0);
  gint rate = 0, channels = 0;
  if (!pmf_structure_get_int(structure, "rate", &rate) ||
      !pmf_structure_get_int(structure, "channels", &channels) || rate <= 0 || channels <= 0)
    return FALSE;
  // Downstream is asked first, so a refusal leaves the processor and the stored format as they
  // were.
  if (!pmf_pad_set_caps(self->srcpad, caps))
    return FALSE;
  // Caps that repeat the same rate and channels leave the pending samples and counters alone; only
  // a real change reconfigures the processor.
  if (rate != priv->rate || channels != priv->channels) {
    priv->rate = rate;
    priv->channels = channels;
    priv->processor.setSampleRate(static_cast<guint>(rate));
    priv->processor.setChannels(static_cast<guint>(channels));
    reset_stream(priv);
  }
  return TRUE;
}

// Pushes what the library has ready, up to the input's length. Streaming thread.
PmfFlowReturn push_ready(PmfPitch *self) {
  PmfPitchPrivate *priv = self->priv;
  const auto channels = static_cast<guint>(priv->channels);
  // This cannot wrap, since frames_out grows by no more than the allowance. With 4096 frames in
  // and 3000 out, 1096 are allowed, so 1500 ready frames are cut to 1096.
  const guint64 allowed = priv->frames_in - priv->frames_out;
  const auto available =
      static_cast<guint>(std::min<guint64>(priv->processor.numSamples(), allowed));
  // The processor needs a stretch of input before it yields output, so having nothing to push is
  // normal and not an error.
  if (available == 0)
    return PMF_FLOW_OK;
  PmfBuffer *buffer = pmf_buffer_try_new_and_alloc(available * channels * sizeof(float));
  if (!buffer) {
    PMF_ELEMENT_ERROR(self, RESOURCE, FAILED, (nullptr), ("no memory for %u frames", available));
    return PMF_FLOW_ERROR;
  }
  const guint got =
      priv->processor.receiveSamples(reinterpret_cast<float *>(PMF_BUFFER_DATA(buffer)), available);
  // The buffer was sized for the frames requested, so its size is set to the frames actually
  // received.
  PMF_BUFFER_SIZE(buffer) = got * channels * static_cast<guint>(sizeof(float));
  priv->frames_out += got;
  priv->clock.stamp(buffer, got, priv->rate);
  pmf_buffer_set_caps(buffer, PMF_PAD_CAPS(self->srcpad));
  return pmf_pad_push(self->srcpad, buffer);
}

// Streaming thread.
PmfFlowReturn chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  PmfPitch *self = pitch_of(pad);
  PmfPitchPrivate *priv = self->priv;
  // channels is 0 before the first caps and again after a return to READY. The check also protects
  // the division by channels below.
  if (priv->channels <= 0) {
    pmf_buffer_unref(buffer);
    PMF_ELEMENT_ERROR(self, CORE, NEGOTIATION, (nullptr), ("data arrived before caps"));
    return PMF_FLOW_NOT_NEGOTIATED;
  }
  // A controller brings "pitch" to each buffer's stream time.
  const PmfClockTime timestamp = PMF_BUFFER_TIMESTAMP(buffer);
  // Without a timestamp or a time segment there is no stream time to look up, and the property
  // keeps its present value.
  if (PMF_CLOCK_TIME_IS_VALID(timestamp) && priv->segment.format == PMF_FORMAT_TIME) {
    const gint64 stream_time =
        pmf_segment_to_stream_time(&priv->segment, PMF_FORMAT_TIME, static_cast<gint64>(timestamp));
    // A negative result means the timestamp has no stream time in the segment. The sync has to
    // happen before the object lock is taken below, because it sets the property through
    // set_property, which takes the same lock.
    if (stream_time >= 0)
      pmf_object_sync_values(G_OBJECT(self), static_cast<PmfClockTime>(stream_time));
  }
  float pitch;
  {
    // The lock covers only the copy, so a thread setting the property does not wait for the audio
    // processing.
    MutexGuard guard(pmf::object_lock(self));
    pitch = priv->pitch.get(self);
  }
  if (pitch != priv->applied_pitch) {
    priv->applied_pitch = pitch;
    priv->processor.setPitch(pitch);
  }
  // The clock sees the input buffer before push_ready stamps any output from it, and before the
  // buffer is released.
  priv->clock.start_at(buffer);
  // The 4 is the size of a float sample: 8192 bytes of stereo make 1024 frames. Bytes beyond the
  // last whole frame are left out.
  const guint frames = PMF_BUFFER_SIZE(buffer) / (static_cast<guint>(priv->channels) * 4);
  priv->processor.putSamples(reinterpret_cast<const float *>(PMF_BUFFER_DATA(buffer)), frames);
  // This has to be counted before push_ready, whose allowance would otherwise leave out the new
  // frames.
  priv->frames_in += frames;
  // putSamples copies the samples into the processor's own queue, so the buffer is no longer
  // needed.
  pmf_buffer_unref(buffer);
  return push_ready(self);
}

// Streaming thread (serialized events), any thread (flush start).
gboolean sink_event(PmfPad *pad, PmfEvent *event) noexcept {
  PmfPitch *self = pitch_of(pad);
  PmfPitchPrivate *priv = self->priv;
  switch (PMF_EVENT_TYPE(event)) {
    case PMF_EVENT_EOS:
      if (priv->channels > 0) {
        // SoundTouch pads with silence to force its last samples out; the allowance in push_ready
        // cuts off the surplus.
        priv->processor.flush();
        push_ready(self);
      }
      // Comes after the drain, since it would otherwise discard the tail that flush has just
      // brought out.
      reset_stream(priv);
      break;
    case PMF_EVENT_FLUSH_STOP:
      reset_stream(priv);
      pmf_segment_init(&priv->segment, PMF_FORMAT_TIME);
      break;
    case PMF_EVENT_NEWSEGMENT: {
      reset_stream(priv);
      gboolean update;
      gdouble rate, applied_rate;
      PmfFormat format;
      gint64 start, stop, position;
      pmf_event_parse_new_segment_full(event, &update, &rate, &applied_rate, &format, &start, &stop,
                                       &position);
      pmf_segment_set_newsegment_full(&priv->segment, update, rate, applied_rate, format, start,
                                      stop, position);
      break;
    }
    // Flush start lands here and touches no stream state, as it may arrive while the streaming
    // thread is inside chain.
    default:
      break;
  }
  // Forwarded last, so at end of stream the drained audio reaches downstream ahead of the event.
  return pmf_pad_push_event(self->srcpad, event);
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfPitch *self = PMF_PITCH(object);
  switch (prop_id) {
    case PROP_PITCH: {
      MutexGuard guard(pmf::object_lock(self));
      self->priv->pitch.get(self) = g_value_get_float(value);
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfPitch *self = PMF_PITCH(object);
  switch (prop_id) {
    case PROP_PITCH: {
      MutexGuard guard(pmf::object_lock(self));
      g_value_set_float(value, self->priv->pitch.get(self));
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  // The parent goes first so that streaming has ended by the time the stream state is reset below.
  const PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_pitch_parent_class)->change_state(element, transition);
  if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY) {
    PmfPitchPrivate *priv = PMF_PITCH(element)->priv;
    reset_stream(priv);
    // Zeroes make chain refuse data until new caps come, and make sink_setcaps configure the
    // processor even if those caps are the same as before.
    priv->rate = 0;
    priv->channels = 0;
  }
  return ret;
}

void finalize(GObject *object) noexcept {
  // Frees the processor's buffers, which GObject knows nothing about, while the instance memory
  // still exists.
  PMF_PITCH(object)->priv->~PmfPitchPrivate();
  G_OBJECT_CLASS(pmf_pitch_parent_class)->finalize(object);
}

}  // namespace

static void pmf_pitch_class_init(PmfPitchClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  object_class->finalize = finalize;

  // GObject clamps values to this range when the property is set, so a zero or negative factor
  // does not reach setPitch.
  g_object_class_install_property(
      object_class, PROP_PITCH,
      g_param_spec_float("pitch", "Pitch", "Audio stream pitch", 0.1f, 10.0f, kDefaultPitch,
                         static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS |
                                                  PMF_PARAM_CONTROLLABLE)));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = change_state;
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "Pitch controller", "Filter/Converter/Audio",
                                       "Control the pitch of an audio stream",
                                       "Plumora developers <dev@plumora.invalid>");
}

static void pmf_pitch_init(PmfPitch *self) {
  self->priv = static_cast<PmfPitchPrivate *>(pmf_pitch_get_instance_private(self));
  // Runs the constructors on the raw private memory; it has to come before the segment is
  // initialised and before the pads can call in.
  new (self->priv) PmfPitchPrivate();
  pmf_segment_init(&self->priv->segment, PMF_FORMAT_TIME);

  self->sinkpad = pmf_pad_new_from_static_template(&sink_template, "sink");
  pmf_pad_set_chain_function(self->sinkpad, chain);
  pmf_pad_set_event_function(self->sinkpad, sink_event);
  // Both pads use the proxy because input and output share one format: what one side can take
  // limits the other.
  pmf_pad_set_getcaps_function(self->sinkpad, pmf_pad_proxy_getcaps);
  pmf_pad_set_setcaps_function(self->sinkpad, sink_setcaps);
  pmf_element_add_pad(PMF_ELEMENT(self), self->sinkpad);

  self->srcpad = pmf_pad_new_from_static_template(&src_template, "src");
  pmf_pad_set_getcaps_function(self->srcpad, pmf_pad_proxy_getcaps);
  pmf_element_add_pad(PMF_ELEMENT(self), self->srcpad);
}
