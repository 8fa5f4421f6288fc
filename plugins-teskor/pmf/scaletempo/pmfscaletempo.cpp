// "scaletempo": the tempo of float audio follows the segment's rate, its pitch stays. At a
// negative rate the buffers come in falling time order, each in forward order: their frames go
// through the scaling backwards, as one continuous stream, and come out in forward order again.

#include "plugins-teskor/pmf/scaletempo/pmfscaletempo.h"

#include "plugins-teskor/pmf/scaletempo/wsola.h"

#include <pmf/audio/streamclock.h>
#include <pmf/cxx/lock.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

// Created by the module's init (plugin.cpp).
PMF_DEBUG_CATEGORY(pmf_scaletempo_debug);
// Changes the tempo of float audio by the absolute rate of the current time segment. A new segment
// sets the scale and the direction; chain then queues each buffer in the Wsola, and push_output
// copies out whatever strides came out, stamped by the stream clock. At a scale of exactly 1
// buffers pass untouched. Settings may change from other threads, so they sit behind the object
// lock with a changed flag, which the streaming thread picks up before its next buffer. Caps must
// arrive before data that is to be scaled.
#define PMF_CAT_DEFAULT pmf_scaletempo_debug

namespace {

// Both pads share these caps because scaling changes the number of frames but not their format.
// Native-endian 32-bit samples let chain read the buffer bytes directly as float.
#define SCALETEMPO_CAPS                                                       \
  "audio/x-raw-float, rate = (int) [ 1, MAX ], channels = (int) [ 1, MAX ], " \
  "endianness = (int) BYTE_ORDER, width = (int) 32"

PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS(SCALETEMPO_CAPS));
PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS(SCALETEMPO_CAPS));

// GObject reserves property id 0, so PROP_0 takes that place and the real ids start at 1.
enum { PROP_0, PROP_RATE, PROP_STRIDE, PROP_OVERLAP, PROP_SEARCH };

// At 48000 Hz the defaults come to a stride of 2880 frames, an overlap of 576 and a search of 672,
// so the Wsola needs 4128 queued frames before it emits a stride.
constexpr guint kDefaultStride = 60;
constexpr double kDefaultOverlap = 0.2;
constexpr guint kDefaultSearch = 14;

}  // namespace

// Holds C++ members with constructors, so pmf_scaletempo_init builds it by placement new and
// finalize destroys it by hand.
struct _PmfScaletempoPrivate {
  // The object lock guards the settings and |scale|, which "rate" reads; the streaming thread
  // takes the settings over when |settings_changed| is set and writes |scale|.
  struct Settings {
    guint stride_ms = kDefaultStride;
    // A fraction of the stride, from 0 to 1, not a length in milliseconds like the other two.
    double overlap = kDefaultOverlap;
    guint search_ms = kDefaultSearch;
    // Starts true so that the first scaled buffer configures the Wsola, which has zero channels
    // until then.
    bool settings_changed = true;
    // The absolute value of the segment's rate; the sign is kept apart in |reverse|.
    double scale = 1.0;
  };
  pmf::ObjectLocked<Settings> settings;

  // Streaming thread: the format, the segment's start and direction, the scaling, the frames
  // in and out of the scaled stream and its clock.
  gint rate = 0;
  // Zero means no caps have been accepted; chain and drain test this before they divide by it.
  gint channels = 0;
  gint64 segment_start = 0;
  bool reverse = false;
  pmf::scaletempo::Wsola wsola;
  // Both counts run from the last reset_stream; drain compares them to find how many frames are
  // still owed.
  guint64 frames_in = 0;
  guint64 frames_out = 0;
  pmf::audio::StreamClock clock;
  // Strides collect here between the Wsola and push_output, which empties it after copying.
  std::vector<float> output;
  std::vector<float> reversed;  // reverse playback: the input buffer's frames, last first
};

G_DEFINE_TYPE_WITH_PRIVATE(PmfScaletempo, pmf_scaletempo, PMF_TYPE_ELEMENT)

namespace {

using pmf::MutexGuard;

PmfScaletempo *scaletempo_of(PmfPad *pad) {
  return PMF_SCALETEMPO(PMF_PAD_PARENT(pad));
}

// Copies the scale out under the lock, so the caller works with one value and holds no lock while
// it pushes downstream.
double current_scale(PmfScaletempo *self) {
  MutexGuard guard(pmf::object_lock(self));
  return self->priv->settings.get(self).scale;
}

// Forgets the scaled stream. Streaming thread, or a thread that stopped it; takes the object
// lock.
void reset_stream(PmfScaletempo *self) {
  // The lock is taken last and inside, so callers must not hold it already. Setting the flag makes
  // the next buffer configure the Wsola again, which matters when the sample rate or the channel
  // count has changed.
  PmfScaletempoPrivate *priv = self->priv;
  priv->wsola.reset();
  priv->clock.reset();
  priv->frames_in = 0;
  priv->frames_out = 0;
  MutexGuard guard(pmf::object_lock(self));
  priv->settings.get(self).settings_changed = true;
}

// Takes over changed settings at the current scale. Streaming thread; takes the object lock.
void take_settings(PmfScaletempo *self) {
  PmfScaletempoPrivate *priv = self->priv;
  MutexGuard guard(pmf::object_lock(self));
  PmfScaletempoPrivate::Settings &settings = priv->settings.get(self);
  // Configuring clears the Wsola's tail, and the next stride then starts without a cross-fade.
  // Doing it for unchanged settings would leave a hard joint at each buffer.
  if (!settings.settings_changed)
    return;
  settings.settings_changed = false;
  pmf::scaletempo::WsolaParams params;
  params.channels = priv->channels;
  // Converts milliseconds to frames: 60 ms at 44100 Hz is 2646. A short stride at a very low
  // sample rate can come to less than one frame, hence the minimum of 1.
  params.stride =
      std::max<std::size_t>(1, pmf_util_uint64_scale_int(settings.stride_ms, priv->rate, 1000));
  // 0.2 of 2880 frames gives 576. An overlap of 1.0 equals the whole stride here, and configure
  // cuts it to one frame less.
  params.overlap = static_cast<std::size_t>(std::lround(settings.overlap * params.stride));
  params.search = pmf_util_uint64_scale_int(settings.search_ms, priv->rate, 1000);
  params.scale = settings.scale;
  priv->wsola.configure(params);
}

// Turns |frames| interleaved frames of |channels| around in place.
void reverse_frames(float *samples, std::size_t frames, gint channels) {
  const auto width = static_cast<std::size_t>(channels);
  // Swaps whole frames from both ends inwards, so the channels keep their order within a frame.
  // With 5 frames it swaps 0 with 4 and 1 with 3, and the middle one stays. Testing a + 1 < b
  // instead of a < b - 1 keeps zero frames from wrapping the unsigned value.
  for (std::size_t a = 0, b = frames; a + 1 < b; ++a, --b)
    std::swap_ranges(samples + a * width, samples + (a + 1) * width, samples + (b - 1) * width);
}

// Pushes the frames in |priv->output| as one buffer, in forward order. Streaming thread.
PmfFlowReturn push_output(PmfScaletempo *self) {
  PmfScaletempoPrivate *priv = self->priv;
  const auto frames = priv->output.size() / static_cast<std::size_t>(priv->channels);
  // A small input buffer may not complete a stride. Its frames then wait in the Wsola's queue, and
  // the flow goes on without a buffer being pushed.
  if (frames == 0)
    return PMF_FLOW_OK;
  const std::size_t bytes = priv->output.size() * sizeof(float);
  PmfBuffer *buffer = pmf_buffer_try_new_and_alloc(static_cast<guint>(bytes));
  if (!buffer) {
    PMF_ELEMENT_ERROR(self, RESOURCE, FAILED, (nullptr), ("no memory for %zu frames", frames));
    return PMF_FLOW_ERROR;
  }
  // In reverse the Wsola's output runs from the latest frame to the earliest, so it is turned
  // round before the copy.
  if (priv->reverse)
    reverse_frames(priv->output.data(), frames, priv->channels);
  std::memcpy(PMF_BUFFER_DATA(buffer), priv->output.data(), bytes);
  priv->output.clear();
  // Counts what leaves the element, so that drain can tell how much of the scaled length is still
  // missing.
  priv->frames_out += frames;
  if (priv->reverse)
    priv->clock.stamp_backwards(buffer, frames, priv->rate);
  else
    priv->clock.stamp(buffer, frames, priv->rate);
  pmf_buffer_set_caps(buffer, PMF_PAD_CAPS(self->srcpad));
  return pmf_pad_push(self->srcpad, buffer);
}

// Any thread that sets caps.
gboolean sink_setcaps(PmfPad *pad, PmfCaps *caps) noexcept {
  PmfScaletempo *self = scaletempo_of(pad);
  PmfScaletempoPrivate *priv = self->priv;
  const PmfStructure *structure = pmf_caps_get_structure(caps, 0);
  gint rate = 0, channels = 0;
  // Non-positive values are refused because the rate and the channel count serve as divisors later
  // on.
  if (!pmf_structure_get_int(structure, "rate", &rate) ||
      !pmf_structure_get_int(structure, "channels", &channels) || rate <= 0 || channels <= 0)
    return FALSE;
  // Downstream is asked first; if it refuses, the stored format and the running stream stay as
  // they were.
  if (!pmf_pad_set_caps(self->srcpad, caps))
    return FALSE;
  // Repeating the same format leaves the stream running. A different one drops the queued samples,
  // which are interleaved for the old channel count and timed for the old rate.
  if (rate != priv->rate || channels != priv->channels) {
    priv->rate = rate;
    priv->channels = channels;
    reset_stream(self);
  }
  return TRUE;
}

// Streaming thread.
PmfFlowReturn chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  PmfScaletempo *self = scaletempo_of(pad);
  PmfScaletempoPrivate *priv = self->priv;
  const double scale = current_scale(self);
  // An exact comparison is enough: the scale is either set to 1.0 or is the absolute value of a
  // rate. A rate of -1 also passes here, its buffers untouched.
  if (scale == 1.0)
    return pmf_pad_push(self->srcpad, buffer);
  if (priv->channels <= 0) {
    pmf_buffer_unref(buffer);
    PMF_ELEMENT_ERROR(self, CORE, NEGOTIATION, (nullptr), ("data arrived before caps"));
    return PMF_FLOW_NOT_NEGOTIATED;
  }
  // Must come before the push below, since the Wsola splits samples into frames by the channel
  // count configured here.
  take_settings(self);
  // The division drops an incomplete last frame: 4100 bytes of stereo at 8 bytes a frame count as
  // 512 frames.
  const std::size_t frames =
      PMF_BUFFER_SIZE(buffer) / (static_cast<guint>(priv->channels) * sizeof(float));
  PmfClockTime timestamp = PMF_BUFFER_TIMESTAMP(buffer);
  // Backwards, the scaled stream starts at the end of its first buffer.
  if (priv->reverse && PMF_CLOCK_TIME_IS_VALID(timestamp))
    timestamp += PMF_CLOCK_TIME_IS_VALID(PMF_BUFFER_DURATION(buffer))
                     ? PMF_BUFFER_DURATION(buffer)
                     : pmf_util_uint64_scale_int(frames, PMF_SECOND, priv->rate);
  if (PMF_CLOCK_TIME_IS_VALID(timestamp)) {
    // Scaled times count from the segment's start, where the two streams meet.
    const auto start = static_cast<PmfClockTime>(std::max<gint64>(priv->segment_start, 0));
    // Computed in double because a timestamp before the start would wrap as an unsigned
    // difference; such a negative distance is then clamped to 0. With a start of 10 s, a timestamp
    // of 14 s and a scale of 2, the stream starts at 10 + 4 / 2 = 12 s.
    const double from_start = static_cast<double>(timestamp) - static_cast<double>(start);
    priv->clock.start_at(start + static_cast<PmfClockTime>(std::max(0.0, from_start / scale)),
                         PMF_BUFFER_OFFSET_NONE);
  } else {
    priv->clock.start_at(PMF_CLOCK_TIME_NONE, PMF_BUFFER_OFFSET_NONE);
  }
  const auto *samples = reinterpret_cast<const float *>(PMF_BUFFER_DATA(buffer));
  if (priv->reverse) {
    // The frames are turned round in a copy, which leaves the received buffer as it is. The vector
    // is a member so that its storage can be reused for the next buffer.
    priv->reversed.assign(samples, samples + frames * static_cast<std::size_t>(priv->channels));
    reverse_frames(priv->reversed.data(), frames, priv->channels);
    samples = priv->reversed.data();
  }
  priv->wsola.push(samples, frames, priv->output);
  priv->frames_in += frames;
  // Released only after the push, because in forward playback |samples| points into this buffer.
  pmf_buffer_unref(buffer);
  return push_output(self);
}

// The scaled stream's last frames, so that its length is the input's over the scale.
// Streaming thread.
void drain(PmfScaletempo *self) {
  PmfScaletempoPrivate *priv = self->priv;
  const double scale = current_scale(self);
  if (scale == 1.0 || priv->channels <= 0 || !priv->clock.started())
    return;
  // With 48000 frames in at a scale of 2 the stream should be 24000 frames long. If seven strides
  // of 2880 have gone out, that is 20160, and finish supplies the remaining 3840.
  const auto total =
      static_cast<guint64>(std::llround(static_cast<double>(priv->frames_in) / scale));
  // The subtraction is unsigned, and whole strides may already have reached or passed the total,
  // so finish is called only when something is missing.
  if (total > priv->frames_out)
    priv->wsola.finish(static_cast<std::size_t>(total - priv->frames_out), priv->output);
  push_output(self);
}

// A segment of rate r scales the tempo by |r| and leaves with rate 1 (-1 when r is negative)
// and applied rate |r|. Streaming thread.
PmfEvent *scale_segment(PmfScaletempo *self, PmfEvent *event) {
  PmfScaletempoPrivate *priv = self->priv;
  gboolean update;
  gdouble rate, applied_rate;
  PmfFormat format;
  gint64 start, stop, position;
  pmf_event_parse_new_segment_full(event, &update, &rate, &applied_rate, &format, &start, &stop,
                                   &position);
  // Other formats and a rate of zero give a scale of 1, so their events go on unchanged.
  const double scale = format == PMF_FORMAT_TIME && rate != 0.0 ? std::fabs(rate) : 1.0;
  bool changed;
  {
    // The block ends the lock before the notification, whose handlers may read "rate" and so take
    // the same lock in get_property. reset_stream below takes it too.
    MutexGuard guard(pmf::object_lock(self));
    PmfScaletempoPrivate::Settings &settings = priv->settings.get(self);
    changed = settings.scale != scale;
    settings.scale = scale;
    settings.settings_changed = true;
  }
  if (changed)
    g_object_notify(G_OBJECT(self), "rate");
  // The new segment starts a fresh scaled stream; input still queued from the previous one is
  // dropped.
  reset_stream(self);
  priv->segment_start = start;
  priv->reverse = rate < 0.0;
  // The received event itself is passed on, so the caller pushes it without any change of
  // ownership.
  if (scale == 1.0)
    return event;
  // A negative stop marks an open end and is kept. Otherwise the length shrinks with the scale: 10
  // s to 30 s at a rate of 2 becomes 10 s to 20 s.
  if (stop >= 0 && start >= 0)
    stop = start + static_cast<gint64>(static_cast<double>(stop - start) / scale);
  PMF_DEBUG_OBJECT(self, "scaling tempo by %g", scale);
  pmf_event_unref(event);
  // For a rate of -2 and an applied rate of 1 the new event carries -1 and 2, so the product of
  // the two stays the same.
  return pmf_event_new_new_segment_full(update, priv->reverse ? -1.0 : 1.0, applied_rate * scale,
                                        format, start, stop, position);
}

// Streaming thread (serialized events), any thread (flush start).
gboolean sink_event(PmfPad *pad, PmfEvent *event) noexcept {
  PmfScaletempo *self = scaletempo_of(pad);
  switch (PMF_EVENT_TYPE(event)) {
    case PMF_EVENT_EOS:
      // The remaining frames have to go out ahead of the end-of-stream event, and the counts they
      // depend on must still be there, so draining comes before the reset.
      drain(self);
      reset_stream(self);
      break;
    case PMF_EVENT_FLUSH_STOP:
      // After a flush the queued audio is stale, so it is dropped and not drained.
      reset_stream(self);
      break;
    case PMF_EVENT_NEWSEGMENT:
      // The old event may be gone after this call; only the returned one may be pushed.
      event = scale_segment(self, event);
      break;
    // Flush start lands here. It can come from any thread, so it must not touch the streaming
    // thread's state.
    default:
      break;
  }
  return pmf_pad_push_event(self->srcpad, event);
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfScaletempoPrivate *priv = PMF_SCALETEMPO(object)->priv;
  MutexGuard guard(pmf::object_lock(object));
  switch (prop_id) {
    case PROP_STRIDE:
      priv->settings.get(object).stride_ms = g_value_get_uint(value);
      break;
    case PROP_OVERLAP:
      priv->settings.get(object).overlap = g_value_get_double(value);
      break;
    case PROP_SEARCH:
      priv->settings.get(object).search_ms = g_value_get_uint(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      return;
  }
  // Only marks the change: the Wsola belongs to the streaming thread, which applies the new values
  // with its next scaled buffer. An unknown id returns above without setting the mark.
  priv->settings.get(object).settings_changed = true;
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfScaletempoPrivate *priv = PMF_SCALETEMPO(object)->priv;
  MutexGuard guard(pmf::object_lock(object));
  switch (prop_id) {
    case PROP_RATE:
      // Reports the absolute scale, so reverse playback at double speed reads as 2.
      g_value_set_double(value, priv->settings.get(object).scale);
      break;
    case PROP_STRIDE:
      g_value_set_uint(value, priv->settings.get(object).stride_ms);
      break;
    case PROP_OVERLAP:
      g_value_set_double(value, priv->settings.get(object).overlap);
      break;
    case PROP_SEARCH:
      g_value_set_uint(value, priv->settings.get(object).search_ms);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  // The parent goes first so that streaming has stopped before the unlocked fields below are
  // cleared.
  const PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_scaletempo_parent_class)->change_state(element, transition);
  if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY) {
    PmfScaletempo *self = PMF_SCALETEMPO(element);
    reset_stream(self);
    self->priv->reverse = false;
    // Zero differs from any accepted format, so the next caps are stored even if they equal the
    // last ones.
    self->priv->rate = 0;
    self->priv->channels = 0;
    // Taken only now because reset_stream above locks the same mutex itself.
    MutexGuard guard(pmf::object_lock(self));
    self->priv->settings.get(self).scale = 1.0;
  }
  return ret;
}

void finalize(GObject *object) noexcept {
  // GObject knows nothing of C++ destructors, so the vectors are freed here, before the parent's
  // finalize, while the instance is still whole.
  PMF_SCALETEMPO(object)->priv->~PmfScaletempoPrivate();
  G_OBJECT_CLASS(pmf_scaletempo_parent_class)->finalize(object);
}

}  // namespace

static void pmf_scaletempo_class_init(PmfScaletempoClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  object_class->finalize = finalize;

  const auto rw = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  // Read-only, since the scale comes from the segments. G_MINDOUBLE is the smallest normal
  // positive double, so the range leaves out zero and negative values.
  g_object_class_install_property(
      object_class, PROP_RATE,
      g_param_spec_double("rate", "Playback Rate", "Current playback rate", G_MINDOUBLE,
                          G_MAXDOUBLE, 1.0,
                          static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));
  g_object_class_install_property(
      object_class, PROP_STRIDE,
      g_param_spec_uint("stride", "Stride Length", "Length in milliseconds to output each stride",
                        1, 10000, kDefaultStride, rw));
  g_object_class_install_property(
      object_class, PROP_OVERLAP,
      g_param_spec_double("overlap", "Overlap Length", "Percentage of stride to overlap", 0, 1,
                          kDefaultOverlap, rw));
  // With a search of 0 the Wsola skips the comparison and joins each stride at offset 0.
  g_object_class_install_property(
      object_class, PROP_SEARCH,
      g_param_spec_uint("search", "Search Length",
                        "Length in milliseconds to search for best overlap position", 0, 10000,
                        kDefaultSearch, rw));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = change_state;
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "Scaletempo", "Filter/Effect/Rate",
                                       "Sync audio tempo with playback rate",
                                       "Plumora developers <dev@plumora.invalid>");
}

static void pmf_scaletempo_init(PmfScaletempo *self) {
  self->priv = static_cast<PmfScaletempoPrivate *>(pmf_scaletempo_get_instance_private(self));
  // The private memory comes from GObject as zeroed bytes; this runs the constructors and sets the
  // defaults, and must precede any use of |priv|.
  new (self->priv) PmfScaletempoPrivate();

  self->sinkpad = pmf_pad_new_from_static_template(&sink_template, "sink");
  pmf_pad_set_chain_function(self->sinkpad, chain);
  pmf_pad_set_event_function(self->sinkpad, sink_event);
  // Both pads proxy their caps, because a format is usable only if the other side accepts it as
  // well.
  pmf_pad_set_getcaps_function(self->sinkpad, pmf_pad_proxy_getcaps);
  pmf_pad_set_setcaps_function(self->sinkpad, sink_setcaps);
  pmf_element_add_pad(PMF_ELEMENT(self), self->sinkpad);

  self->srcpad = pmf_pad_new_from_static_template(&src_template, "src");
  pmf_pad_set_getcaps_function(self->srcpad, pmf_pad_proxy_getcaps);
  pmf_element_add_pad(PMF_ELEMENT(self), self->srcpad);
}
