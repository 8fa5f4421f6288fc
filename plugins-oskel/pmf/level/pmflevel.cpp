// "level": RMS, peak and decaying peak levels of passing audio, posted every 100 ms.
#include "plugins-oskel/pmf/level/pmflevel.h"

#include "plugins-oskel/pmf/level/channel_levels.h"

#include <pmf/audio/analysis.h>
#include <pmf/cxx/lock.h>
#include <pmf/cxx/private.h>

#include <memory>
#include <vector>

// Created by the module's init (plugin.cpp).
PMF_DEBUG_CATEGORY(pmf_level_debug);
// Measures audio as it passes and reports the result on the message bus. Each buffer is converted
// to doubles in a scratch vector and fed frame by frame to the channel levels; when the interval
// counter says an interval is complete, the levels are finished and, if wanted, posted. Intervals
// are counted in frames and run on across buffers, so their ends need not fall on buffer
// boundaries. Only the message property is shared between threads.
#define PMF_CAT_DEFAULT pmf_level_debug

namespace {

// Integer samples of 16 or 32 bits and floats of 32 or 64 bits, all in the host's byte order.
#define LEVEL_CAPS                                                                               \
  "audio/x-raw-int, rate = (int) [ 1, MAX ], channels = (int) [ 1, MAX ], "                      \
  "endianness = (int) BYTE_ORDER, width = (int) 16, depth = (int) 16, signed = (boolean) true; " \
  "audio/x-raw-int, rate = (int) [ 1, MAX ], channels = (int) [ 1, MAX ], "                      \
  "endianness = (int) BYTE_ORDER, width = (int) 32, depth = (int) 32, signed = (boolean) true; " \
  "audio/x-raw-float, rate = (int) [ 1, MAX ], channels = (int) [ 1, MAX ], "                    \
  "endianness = (int) BYTE_ORDER, width = (int) { 32, 64 }"

// GObject reserves property id 0, so the real ids start at 1.
enum { PROP_0, PROP_MESSAGE };

constexpr gboolean kDefaultMessage = TRUE;
constexpr PmfClockTime kInterval = 100 * PMF_MSECOND;

}  // namespace

// Holds C++ members, which need their constructors and destructor run: instance set-up creates it
// and finalize deletes it.
struct _PmfLevelPrivate {
  // Guarded by the object lock.
  pmf::ObjectLocked<bool> message{kDefaultMessage};
  // Streaming thread: the levels for the negotiated channels, and the interval.
  std::unique_ptr<pmf::level::ChannelLevels> levels;
  pmf::audio::AnalysisInterval interval;
  // Scratch space for one buffer's interleaved samples, kept as a member so that its storage can
  // be reused.
  std::vector<double> samples;
};

G_DEFINE_TYPE_WITH_PRIVATE(PmfLevel, pmf_level, PMF_TYPE_AUDIO_FILTER)
PMF_DEFINE_CXX_PRIVATE(PmfLevel, pmf_level, PmfLevelPrivate)

namespace {

using pmf::MutexGuard;

PmfLevelPrivate *priv_of(gpointer object) {
  return PMF_LEVEL(object)->priv;
}

// Takes the object lock itself, so callers must not hold it. The flag is returned by value and the
// lock is released before anything is posted.
bool posting(gpointer object) {
  MutexGuard guard(pmf::object_lock(object));
  return priv_of(object)->message.get(object);
}

// Stores the values under the field as a list of doubles in channel order. A silent channel's
// entry is minus infinity, which readers of the message must expect.
void set_double_list(PmfStructure *structure, const char *field,
                     const std::vector<double> &values) {
  GValue list = G_VALUE_INIT;
  g_value_init(&list, PMF_TYPE_LIST);
  GValue item = G_VALUE_INIT;
  g_value_init(&item, G_TYPE_DOUBLE);
  for (double value : values) {
    g_value_set_double(&item, value);
    pmf_value_list_append_value(&list, &item);
  }
  g_value_unset(&item);
  pmf_structure_set_value(structure, field, &list);
  g_value_unset(&list);
}

// Ends the interval: its message when wanted. Streaming thread.
void finish_interval(PmfLevel *self, bool message) {
  PmfLevelPrivate *priv = self->priv;
  const auto [start, duration] = priv->interval.finish();
  // Runs even when no message is wanted: it clears the sums for the next interval and keeps the
  // decaying peak ageing, so turning messages back on gives current values.
  const pmf::level::Levels levels = priv->levels->finish(duration);
  if (!message)
    return;
  PmfStructure *structure = pmf_structure_new_empty("level");
  pmf::audio::set_interval_times(structure, &PMF_BASE_TRANSFORM(self)->segment, start, duration);
  set_double_list(structure, "rms", levels.rms);
  set_double_list(structure, "peak", levels.peak);
  set_double_list(structure, "decay", levels.decay);
  pmf_element_post_message(PMF_ELEMENT(self), pmf_message_new_element(PMF_OBJECT(self), structure));
}

// Streaming thread.
PmfFlowReturn transform_ip(PmfBaseTransform *trans, PmfBuffer *buffer) noexcept {
  PmfLevel *self = PMF_LEVEL(trans);
  PmfLevelPrivate *priv = self->priv;
  const PmfRingBufferSpec &format = PMF_AUDIO_FILTER_CAST(trans)->format;
  // The format must be checked first: the channel count and rate are used below as a divisor and
  // to size the interval.
  if (format.rate <= 0 || format.channels <= 0 || !pmf::audio::can_read_as_double(format)) {
    PMF_ELEMENT_ERROR(trans, CORE, NEGOTIATION, (nullptr), ("data arrived before caps"));
    return PMF_FLOW_NOT_NEGOTIATED;
  }
  // The per-channel vectors have a fixed size, so a new channel count needs new levels. The
  // interval restarts with them, as the frames counted so far went into the discarded ones.
  if (!priv->levels || priv->levels->channels() != format.channels) {
    priv->levels = std::make_unique<pmf::level::ChannelLevels>(format.channels);
    priv->interval.reset();
  }
  if (PMF_BUFFER_IS_DISCONT(buffer))
    priv->interval.reset();
  // Read once per buffer, which avoids locking for each frame; a change of the property takes
  // effect with the next buffer.
  const bool message = posting(self);
  const std::size_t channels = static_cast<std::size_t>(format.channels);
  // The width is in bits: 16-bit stereo has 2 * 16 / 8 = 4 bytes per frame, so 4096 bytes hold
  // 1024 frames. An incomplete frame at the end is left out.
  const std::size_t frames = PMF_BUFFER_SIZE(buffer) / (channels * format.width / 8);
  priv->samples.resize(frames * channels);
  pmf::audio::samples_as_double(format, PMF_BUFFER_DATA(buffer), priv->samples.size(),
                                priv->samples.data());
  // 100 ms as a number of frames at the current rate: 4410 at 44100 Hz.
  const guint64 interval_frames = pmf_util_uint64_scale_int(kInterval, format.rate, PMF_SECOND);
  priv->interval.begin_buffer(PMF_BUFFER_TIMESTAMP(buffer), format.rate);
  // One buffer may complete several intervals or none. Frames after the last completed one stay in
  // the levels and count towards the next.
  for (std::size_t frame = 0; frame < frames; ++frame) {
    priv->levels->add(&priv->samples[frame * channels]);
    if (priv->interval.count_frame(interval_frames))
      finish_interval(self, message);
  }
  return PMF_FLOW_OK;
}

// Drops the levels so that held peaks from an earlier run don't show up in this one; the first
// buffer creates them again for its channel count.
gboolean start(PmfBaseTransform *trans) noexcept {
  PmfLevelPrivate *priv = priv_of(trans);
  priv->levels.reset();
  priv->interval.reset();
  return TRUE;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  switch (prop_id) {
    case PROP_MESSAGE: {
      // The streaming thread reads the flag under this same lock.
      MutexGuard guard(pmf::object_lock(object));
      priv_of(object)->message.get(object) = g_value_get_boolean(value);
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  switch (prop_id) {
    case PROP_MESSAGE:
      // No lock is taken here because posting() takes it.
      g_value_set_boolean(value, posting(object));
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void finalize(GObject *object) noexcept {
  // The private part goes first, while the instance is still whole; the parent's finalize has to
  // come last.
  pmf_level_private_delete(PMF_LEVEL(object));
  G_OBJECT_CLASS(pmf_level_parent_class)->finalize(object);
}

}  // namespace

static void pmf_level_class_init(PmfLevelClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  object_class->finalize = finalize;
  g_object_class_install_property(
      object_class, PROP_MESSAGE,
      g_param_spec_boolean("message", "message", "Post a level message for each passed interval",
                           kDefaultMessage,
                           static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));

  PmfCaps *caps = pmf_caps_from_string(LEVEL_CAPS);
  pmf_audio_filter_class_add_pad_templates(PMF_AUDIO_FILTER_CLASS(klass), caps);
  pmf_caps_unref(caps);
  pmf_element_class_set_details_simple(PMF_ELEMENT_CLASS(klass), "Level", "Filter/Analyzer/Audio",
                                       "RMS/Peak/Decaying Peak Level messager for audio/raw",
                                       "Plumora developers <dev@plumora.invalid>");
  PmfBaseTransformClass *trans_class = PMF_BASE_TRANSFORM_CLASS(klass);
  trans_class->transform_ip = transform_ip;
  trans_class->start = start;
  // Together with the passthrough set on each instance, this fits a transform that only reads the
  // buffer; code that changed samples in place would have to give up both.
  trans_class->passthrough_on_same_caps = TRUE;
}

static void pmf_level_init(PmfLevel *self) {
  // Must come before any property access, since the property handlers go through priv.
  self->priv = pmf_level_private_new(self);
  pmf_base_transform_set_passthrough(PMF_BASE_TRANSFORM(self), TRUE);
}
