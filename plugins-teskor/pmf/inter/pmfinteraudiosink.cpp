// "interaudiosink": queues each rendered buffer's bytes on the inter surface.

#include "plugins-teskor/pmf/inter/pmfinteraudiosink.h"

#include "plugins-teskor/pmf/inter/pmfintersurface.h"

// Created by the module's init (plugin.cpp).
PMF_DEBUG_CATEGORY(pmf_inter_audio_sink_debug);
#define PMF_CAT_DEFAULT pmf_inter_audio_sink_debug

namespace {

PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
                                                             PMF_STATIC_CAPS(PMF_INTER_AUDIO_CAPS));

// At most this much audio waits on the surface: with no source reading it, the oldest bytes
// go, so that the queue neither grows without end nor delays a later reader.
constexpr guint64 kMaxQueued = PMF_SECOND;

}  // namespace

G_DEFINE_TYPE(PmfInterAudioSink, pmf_inter_audio_sink, PMF_TYPE_BASE_SINK)

namespace {

// Streaming thread.
gboolean set_caps(PmfBaseSink *base, PmfCaps *caps) noexcept {
  PmfInterAudioSink *sink = PMF_INTER_AUDIO_SINK(base);
  const PmfStructure *s = pmf_caps_get_structure(caps, 0);
  gint rate, channels;
  if (!s || !pmf_structure_get_int(s, "rate", &rate) ||
      !pmf_structure_get_int(s, "channels", &channels) || rate <= 0 || channels <= 0) {
    PMF_WARNING_OBJECT(sink, "caps without a rate or channel count: %" PMF_PTR_FORMAT, caps);
    return FALSE;
  }
  sink->sample_rate = rate;
  sink->n_channels = channels;
  return TRUE;
}

// Streaming thread, preroll lock held.
PmfFlowReturn render(PmfBaseSink *base, PmfBuffer *buffer) noexcept {
  PmfInterAudioSink *sink = PMF_INTER_AUDIO_SINK(base);
  if (sink->sample_rate == 0) {
    PMF_ELEMENT_ERROR(sink, CORE, NEGOTIATION, (NULL), ("audio came before its caps"));
    return PMF_FLOW_NOT_NEGOTIATED;
  }
  const guint frame_bytes = static_cast<guint>(sink->n_channels) * PMF_INTER_AUDIO_BYTES_PER_SAMPLE;
  const guint64 max_bytes =
      pmf_util_uint64_scale_int(kMaxQueued, sink->sample_rate, PMF_SECOND) * frame_bytes;
  PmfInterSurface *surface = pmf_inter_surface_get();
  pmf::MutexGuard guard(&surface->mutex);
  // Bytes queued in another format would be read as this one: they go.
  if (surface->sample_rate != sink->sample_rate || surface->n_channels != sink->n_channels) {
    pmf_adapter_clear(surface->audio_adapter);
    surface->sample_rate = sink->sample_rate;
    surface->n_channels = sink->n_channels;
  }
  pmf_adapter_push(surface->audio_adapter, pmf_buffer_ref(buffer));
  const guint available = pmf_adapter_available(surface->audio_adapter);
  if (available > max_bytes) {
    const guint64 excess = available - max_bytes;
    // Whole sample frames, so that the queue stays aligned.
    const guint drop = static_cast<guint>((excess + frame_bytes - 1) / frame_bytes * frame_bytes);
    PMF_DEBUG_OBJECT(sink, "dropping %u queued bytes nobody read", drop);
    pmf_adapter_flush(surface->audio_adapter, MIN(drop, available));
  }
  return PMF_FLOW_OK;
}

gboolean start(PmfBaseSink *base) noexcept {
  PmfInterAudioSink *sink = PMF_INTER_AUDIO_SINK(base);
  sink->sample_rate = 0;
  sink->n_channels = 0;
  return TRUE;
}

}  // namespace

static void pmf_inter_audio_sink_class_init(PmfInterAudioSinkClass *klass) {
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_set_details_simple(element_class, "Internal audio sink", "Sink/Audio",
                                       "Virtual audio sink for internal process communication",
                                       "Plumora developers <dev@plumora.invalid>");

  PmfBaseSinkClass *sink_class = PMF_BASE_SINK_CLASS(klass);
  sink_class->set_caps = set_caps;
  sink_class->start = start;
  sink_class->render = render;
}

static void pmf_inter_audio_sink_init(PmfInterAudioSink *sink) {
  sink->sample_rate = 0;
  sink->n_channels = 0;
}
