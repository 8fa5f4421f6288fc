// "audiofirfilter": float audio convolved with a kernel given as a property, the kernel's
// latency taken out so that output and input line up.

#include "plugins-oskel/pmf/audiofx/pmfaudiofirfilter.h"

#include <pmf/audio/streamclock.h>
#include <pmf/cxx/lock.h>
#include "plugins-oskel/pmf/audiofx/audiofxcaps.h"
#include "plugins-oskel/pmf/audiofx/coefficients.h"
#include "plugins-oskel/pmf/audiofx/convolution.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

// Created by the module's init (plugin.cpp).
PMF_DEBUG_CATEGORY(pmf_audio_fir_filter_debug);
#define PMF_CAT_DEFAULT pmf_audio_fir_filter_debug

namespace {

enum { PROP_0, PROP_KERNEL, PROP_LATENCY };

enum { SIGNAL_RATE_CHANGED, LAST_SIGNAL };

guint signals[LAST_SIGNAL];

constexpr gint64 kDefaultLatency = 0;

}  // namespace

struct _PmfAudioFIRFilterPrivate {
  // The object lock guards the three settings; the streaming thread takes them over when
  // |settings_changed| is set.
  std::vector<double> kernel;
  gint64 latency = kDefaultLatency;
  bool settings_changed = true;

  // Streaming thread: the convolution, the rate "rate-changed" last announced (0: none since
  // READY), the outputs still to drop at the stream's start and the stream's clock.
  pmf::audiofx::Convolver convolver;
  gint announced_rate = 0;
  guint64 latency_frames = 0;
  guint64 to_drop = 0;
  pmf::audio::StreamClock clock;
};

G_DEFINE_TYPE_WITH_PRIVATE(PmfAudioFIRFilter, pmf_audio_fir_filter, PMF_TYPE_AUDIO_FILTER)

namespace {

using pmf::MutexGuard;

PmfAudioFIRFilterPrivate *priv_of(gpointer object) {
  return PMF_AUDIO_FIR_FILTER(object)->priv;
}

// Takes over changed settings. A new kernel keeps the input history; the latency counts
// from the next start of a stream. Streaming thread; takes the object lock.
void take_settings(PmfAudioFIRFilter *self) {
  PmfAudioFIRFilterPrivate *priv = self->priv;
  MutexGuard guard(pmf::object_lock(self));
  if (!priv->settings_changed)
    return;
  priv->settings_changed = false;
  priv->convolver.set_kernel(priv->kernel);
  if (!priv->clock.started()) {
    priv->latency_frames = static_cast<guint64>(priv->latency);
    priv->to_drop = priv->latency_frames;
  }
}

// Forgets the stream: history, outputs to drop, clock. Streaming thread (or no thread).
void reset_stream(PmfAudioFIRFilterPrivate *priv) {
  priv->convolver.reset();
  priv->clock.reset();
  priv->latency_frames = 0;
  priv->to_drop = 0;
  priv->settings_changed = true;
}

// Convolves |frames| frames of |in| into |out| (32- or 64-bit floats).
void convolve(PmfAudioFIRFilterPrivate *priv, gint width, const guint8 *in, guint8 *out,
              std::size_t frames) {
  if (width == 64)
    priv->convolver.process(reinterpret_cast<const double *>(in), reinterpret_cast<double *>(out),
                            frames);
  else
    priv->convolver.process(reinterpret_cast<const float *>(in), reinterpret_cast<float *>(out),
                            frames);
}

// Drops what is still to drop from the front of the |frames| output frames of |buffer| and
// stamps the rest with the stream's clock; FALSE when nothing is left.
gboolean trim_and_stamp(PmfAudioFIRFilterPrivate *priv, PmfBuffer *buffer, std::size_t frames,
                        guint frame_bytes, gint rate) {
  const auto drop = static_cast<std::size_t>(std::min<guint64>(priv->to_drop, frames));
  priv->to_drop -= drop;
  const std::size_t kept = frames - drop;
  if (kept == 0)
    return FALSE;
  if (drop > 0)
    std::memmove(PMF_BUFFER_DATA(buffer), PMF_BUFFER_DATA(buffer) + drop * frame_bytes,
                 kept * frame_bytes);
  PMF_BUFFER_SIZE(buffer) = static_cast<guint>(kept * frame_bytes);
  priv->clock.stamp(buffer, kept, rate);
  return TRUE;
}

// Streaming thread.
PmfFlowReturn transform(PmfBaseTransform *trans, PmfBuffer *inbuf, PmfBuffer *outbuf) noexcept {
  PmfAudioFIRFilter *self = PMF_AUDIO_FIR_FILTER(trans);
  PmfAudioFIRFilterPrivate *priv = self->priv;
  const PmfRingBufferSpec &format = PMF_AUDIO_FILTER_CAST(trans)->format;
  if (format.bytes_per_sample <= 0) {
    PMF_ELEMENT_ERROR(trans, CORE, NEGOTIATION, (nullptr), ("data arrived before caps"));
    return PMF_FLOW_NOT_NEGOTIATED;
  }
  take_settings(self);
  priv->clock.start_at(inbuf);
  const auto frame_bytes = static_cast<guint>(format.bytes_per_sample);
  const std::size_t frames = PMF_BUFFER_SIZE(inbuf) / frame_bytes;
  convolve(priv, format.width, PMF_BUFFER_DATA(inbuf), PMF_BUFFER_DATA(outbuf), frames);
  if (!trim_and_stamp(priv, outbuf, frames, frame_bytes, format.rate))
    return PMF_BASE_TRANSFORM_FLOW_DROPPED;
  return PMF_FLOW_OK;
}

// The kernel's last "latency" outputs, from silence after the input, pushed before the end
// of stream. Streaming thread.
void drain(PmfBaseTransform *trans) {
  PmfAudioFIRFilterPrivate *priv = priv_of(trans);
  const PmfRingBufferSpec &format = PMF_AUDIO_FILTER_CAST(trans)->format;
  if (!priv->clock.started() || priv->latency_frames == 0 || format.bytes_per_sample <= 0)
    return;
  const auto frame_bytes = static_cast<guint>(format.bytes_per_sample);
  const auto frames = static_cast<std::size_t>(priv->latency_frames);
  PmfBuffer *buffer = pmf_buffer_try_new_and_alloc(static_cast<guint>(frames * frame_bytes));
  if (!buffer) {
    PMF_ELEMENT_ERROR(trans, RESOURCE, FAILED, (nullptr),
                      ("no memory for the %zu frames of the filter's tail", frames));
    return;
  }
  std::memset(PMF_BUFFER_DATA(buffer), 0, PMF_BUFFER_SIZE(buffer));
  convolve(priv, format.width, PMF_BUFFER_DATA(buffer), PMF_BUFFER_DATA(buffer), frames);
  if (!trim_and_stamp(priv, buffer, frames, frame_bytes, format.rate)) {
    pmf_buffer_unref(buffer);
    return;
  }
  pmf_buffer_set_caps(buffer, PMF_PAD_CAPS(trans->srcpad));
  PMF_DEBUG_OBJECT(trans, "draining %u bytes", PMF_BUFFER_SIZE(buffer));
  const PmfFlowReturn ret = pmf_pad_push(trans->srcpad, buffer);
  if (ret != PMF_FLOW_OK)
    PMF_DEBUG_OBJECT(trans, "pushing the tail: %s", pmf_flow_get_name(ret));
  priv->latency_frames = 0;
}

// Streaming thread (serialized events).
gboolean event(PmfBaseTransform *trans, PmfEvent *event) noexcept {
  switch (PMF_EVENT_TYPE(event)) {
    case PMF_EVENT_EOS:
      drain(trans);
      reset_stream(priv_of(trans));
      break;
    case PMF_EVENT_FLUSH_STOP:
      reset_stream(priv_of(trans));
      break;
    default:
      break;
  }
  return PMF_BASE_TRANSFORM_CLASS(pmf_audio_fir_filter_parent_class)->event(trans, event);
}

// Answers the latency query with upstream's latency plus the kernel's. Any thread.
gboolean query(PmfBaseTransform *trans, PmfPadDirection direction, PmfQuery *query) noexcept {
  const gboolean answered =
      PMF_BASE_TRANSFORM_CLASS(pmf_audio_fir_filter_parent_class)->query(trans, direction, query);
  if (!answered || direction != PMF_PAD_SRC || PMF_QUERY_TYPE(query) != PMF_QUERY_LATENCY)
    return answered;
  const gint rate = PMF_AUDIO_FILTER_CAST(trans)->format.rate;
  if (rate <= 0)
    return answered;
  gint64 latency;
  {
    MutexGuard guard(pmf::object_lock(trans));
    latency = priv_of(trans)->latency;
  }
  gboolean live;
  PmfClockTime min_latency, max_latency;
  pmf_query_parse_latency(query, &live, &min_latency, &max_latency);
  const PmfClockTime ours =
      pmf_util_uint64_scale_int(static_cast<guint64>(latency), PMF_SECOND, rate);
  min_latency += ours;
  if (PMF_CLOCK_TIME_IS_VALID(max_latency))
    max_latency += ours;
  pmf_query_set_latency(query, live, min_latency, max_latency);
  return TRUE;
}

// Announces a new rate before the first buffer at it. Streaming thread (caps of a buffer).
gboolean setup(PmfAudioFilter *filter, PmfRingBufferSpec *format) noexcept {
  PmfAudioFIRFilterPrivate *priv = priv_of(filter);
  if (format->width != 32 && format->width != 64)
    return FALSE;
  // New caps start a new stream: nothing of the old one carries over.
  if (format->channels != priv->convolver.channels() || format->rate != priv->announced_rate) {
    priv->convolver.set_channels(format->channels);
    reset_stream(priv);
  }
  if (format->rate != priv->announced_rate) {
    priv->announced_rate = format->rate;
    g_signal_emit(filter, signals[SIGNAL_RATE_CHANGED], 0, format->rate);
  }
  return TRUE;
}

gboolean stop(PmfBaseTransform *trans) noexcept {
  PmfAudioFIRFilterPrivate *priv = priv_of(trans);
  reset_stream(priv);
  priv->announced_rate = 0;
  return TRUE;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfAudioFIRFilterPrivate *priv = priv_of(object);
  switch (prop_id) {
    case PROP_KERNEL: {
      std::vector<double> kernel = pmf::audiofx::coefficients_from_value(value);
      MutexGuard guard(pmf::object_lock(object));
      priv->kernel = std::move(kernel);
      priv->settings_changed = true;
      break;
    }
    case PROP_LATENCY: {
      MutexGuard guard(pmf::object_lock(object));
      priv->latency = g_value_get_int64(value);
      priv->settings_changed = true;
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfAudioFIRFilterPrivate *priv = priv_of(object);
  MutexGuard guard(pmf::object_lock(object));
  switch (prop_id) {
    case PROP_KERNEL:
      pmf::audiofx::coefficients_to_value(priv->kernel, value);
      break;
    case PROP_LATENCY:
      g_value_set_int64(value, priv->latency);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void finalize(GObject *object) noexcept {
  priv_of(object)->~PmfAudioFIRFilterPrivate();
  G_OBJECT_CLASS(pmf_audio_fir_filter_parent_class)->finalize(object);
}

}  // namespace

void pmf_audio_fir_filter_set_kernel(PmfAudioFIRFilter *filter, std::vector<double> kernel,
                                     gint64 latency) {
  PmfAudioFIRFilterPrivate *priv = filter->priv;
  MutexGuard guard(pmf::object_lock(filter));
  priv->kernel = std::move(kernel);
  priv->latency = latency;
  priv->settings_changed = true;
}

static void pmf_audio_fir_filter_class_init(PmfAudioFIRFilterClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  object_class->finalize = finalize;

  g_object_class_install_property(
      object_class, PROP_KERNEL,
      pmf::audiofx::coefficients_param_spec("kernel", "Filter Kernel",
                                            "Filter kernel for the FIR filter"));
  g_object_class_install_property(
      object_class, PROP_LATENCY,
      g_param_spec_int64("latency", "Latency", "Filter latency in samples", 0, G_MAXINT64,
                         kDefaultLatency,
                         static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  signals[SIGNAL_RATE_CHANGED] =
      g_signal_new("rate-changed", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_LAST,
                   G_STRUCT_OFFSET(PmfAudioFIRFilterClass, rate_changed), nullptr, nullptr, nullptr,
                   G_TYPE_NONE, 1, G_TYPE_INT);

  PmfCaps *caps = pmf_caps_from_string(PMF_AUDIOFX_FLOAT_CAPS);
  pmf_audio_filter_class_add_pad_templates(PMF_AUDIO_FILTER_CLASS(klass), caps);
  pmf_caps_unref(caps);
  pmf_element_class_set_details_simple(PMF_ELEMENT_CLASS(klass), "Audio FIR filter",
                                       "Filter/Effect/Audio",
                                       "Generic audio FIR filter with custom filter kernel",
                                       "Plumora developers <dev@plumora.invalid>");

  PmfBaseTransformClass *trans_class = PMF_BASE_TRANSFORM_CLASS(klass);
  trans_class->transform = transform;
  trans_class->event = event;
  trans_class->query = query;
  trans_class->stop = stop;
  PMF_AUDIO_FILTER_CLASS(klass)->setup = setup;
}

static void pmf_audio_fir_filter_init(PmfAudioFIRFilter *self) {
  self->priv =
      static_cast<PmfAudioFIRFilterPrivate *>(pmf_audio_fir_filter_get_instance_private(self));
  new (self->priv) PmfAudioFIRFilterPrivate();
}
