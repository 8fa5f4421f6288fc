// "interaudiosrc": sends the audio queued on the inter surface at the pace of the clock.

#include "plugins-teskor/pmf/inter/pmfinteraudiosrc.h"

#include "plugins-teskor/pmf/inter/pmfintersrc.h"
#include "plugins-teskor/pmf/inter/pmfintersurface.h"

#include <pmf/cxx/ref.h>

#include <cstring>

// Created by the module's init (plugin.cpp).
PMF_DEBUG_CATEGORY(pmf_inter_audio_src_debug);
#define PMF_CAT_DEFAULT pmf_inter_audio_src_debug

namespace {

PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
                                                            PMF_STATIC_CAPS(PMF_INTER_AUDIO_CAPS));

// The audio sent before anything was handed over.
constexpr int kDefaultRate = 44100;
// Both defaults are only preferences: fixate takes the nearest value the caps allow, and a format
// found on the surface replaces them in create.
constexpr int kDefaultChannels = 2;
// Buffers a second.
constexpr int kBuffersPerSecond = 50;

}  // namespace

G_DEFINE_TYPE(PmfInterAudioSrc, pmf_inter_audio_src, PMF_TYPE_PUSH_SRC)

namespace {

// The time of the sample |samples| samples after the time base.
PmfClockTime sample_time(const PmfInterAudioSrc *src, guint64 samples) {
  // Worked out from the whole count each time instead of adding up durations, so rounding errors
  // don't build up. At 44100 Hz, 882 samples lie 20 ms after the base. The rate must not be 0.
  return src->time_base + pmf_util_uint64_scale_int(samples, PMF_SECOND, src->sample_rate);
}

// Makes |rate| and |channels| the audio sent from the next buffer on; the samples at the new
// rate count from the time the next sample would have had. Streaming thread.
void adopt(PmfInterAudioSrc *src, int rate, int channels) {
  // An unchanged format must leave the count and base alone, since create calls this for each
  // buffer while the surface has a format.
  if (rate == src->sample_rate && channels == src->n_channels)
    return;
  // Must run before the count and rate are overwritten, as it needs the old ones. After 88200
  // samples at 44100 Hz from base 0, the new base is 2 s. With no earlier rate there is nothing to
  // convert and the base stays as it is.
  if (src->sample_rate > 0)
    src->time_base = sample_time(src, src->samples_at_rate);
  src->samples_at_rate = 0;
  src->sample_rate = rate;
  src->n_channels = channels;
}

void fixate(PmfBaseSrc *, PmfCaps *caps) noexcept {
  PmfStructure *s = pmf_caps_get_structure(caps, 0);
  pmf_structure_fixate_field_nearest_int(s, "rate", kDefaultRate);
  pmf_structure_fixate_field_nearest_int(s, "channels", kDefaultChannels);
}

// Streaming thread.
gboolean set_caps(PmfBaseSrc *base, PmfCaps *caps) noexcept {
  const PmfStructure *s = pmf_caps_get_structure(caps, 0);
  gint rate, channels;
  if (!s || !pmf_structure_get_int(s, "rate", &rate) ||
      !pmf_structure_get_int(s, "channels", &channels) || rate <= 0 || channels <= 0)
    return FALSE;
  // No lock is needed, because adopt touches only the element's own fields and not the surface.
  adopt(PMF_INTER_AUDIO_SRC(base), rate, channels);
  return TRUE;
}

// A rate of 0 marks that no format is known yet; adopt and create both test for it. The instance
// init calls this too, so a new element begins in the same state as a restarted one.
gboolean start(PmfBaseSrc *base) noexcept {
  PmfInterAudioSrc *src = PMF_INTER_AUDIO_SRC(base);
  src->sample_rate = 0;
  src->n_channels = 0;
  src->time_base = 0;
  src->samples_at_rate = 0;
  src->n_samples = 0;
  return TRUE;
}

// Streaming thread.
PmfFlowReturn create(PmfPushSrc *push_src, PmfBuffer **out) noexcept {
  PmfInterAudioSrc *src = PMF_INTER_AUDIO_SRC(push_src);
  PmfInterSurface *surface = pmf_inter_surface_get();
  PmfBuffer *buffer = nullptr;
  guint samples = 0;
  {
    // Held only while the surface's format is read and its bytes are taken. Allocating, filling
    // and stamping the buffer happen after the release, so a sink isn't kept waiting for them.
    pmf::MutexGuard guard(&surface->mutex);
    // The format on the surface wins over the negotiated one. Without a rate and channel count
    // there, the negotiated format stays in use.
    if (surface->sample_rate > 0 && surface->n_channels > 0)
      adopt(src, surface->sample_rate, surface->n_channels);
    if (src->sample_rate > 0) {
      // At 44100 Hz this is 882 samples, or 3528 bytes for two channels of 16-bit samples. A rate
      // below 50 would divide to 0, so at least one sample is sent and time still moves on.
      samples = MAX(1u, static_cast<guint>(src->sample_rate / kBuffersPerSecond));
      const guint bytes =
          samples * static_cast<guint>(src->n_channels) * PMF_INTER_AUDIO_BYTES_PER_SAMPLE;
      // The formats can still differ here when the surface has none and the source runs on its
      // negotiated one; that case ends in silence.
      if (surface->sample_rate == src->sample_rate && surface->n_channels == src->n_channels &&
          pmf_adapter_available(surface->audio_adapter) >= bytes)
        buffer = pmf_adapter_take_buffer(surface->audio_adapter, bytes);
    }
  }
  // Tested after the lock is released, so the error is posted without holding the surface's mutex.
  if (src->sample_rate == 0) {
    PMF_ELEMENT_ERROR(src, CORE, NEGOTIATION, (NULL),
                      ("format wasn't negotiated before get function"));
    return PMF_FLOW_NOT_NEGOTIATED;
  }
  const guint bytes =
      samples * static_cast<guint>(src->n_channels) * PMF_INTER_AUDIO_BYTES_PER_SAMPLE;
  if (buffer) {
    // Only caps and stamps are written to a taken buffer, not its samples, so writable metadata is
    // enough. The call may return a different buffer, hence the assignment.
    buffer = pmf_buffer_make_metadata_writable(buffer);
  } else {
    // Less than a buffer is queued: silence, and the queued bytes wait for the next one.
    buffer = pmf_buffer_try_new_and_alloc(bytes);
    if (!buffer) {
      PMF_ELEMENT_ERROR(src, RESOURCE, NO_SPACE_LEFT, (NULL), ("could not allocate a buffer"));
      return PMF_FLOW_ERROR;
    }
    // Zero bytes are silence for signed samples.
    std::memset(PMF_BUFFER_DATA(buffer), 0, bytes);
  }
  // Starts from the general caps string and pins rate and channels to the values in use, so each
  // buffer carries its exact format, even right after a change.
  pmf::CapsRef caps(pmf::kAdopt, pmf_caps_from_string(PMF_INTER_AUDIO_CAPS));
  pmf_caps_set_simple(caps.get(), "rate", G_TYPE_INT, src->sample_rate, "channels", G_TYPE_INT,
                      src->n_channels, NULL);
  pmf_buffer_set_caps(buffer, caps.get());
  // The end time uses the same formula as the next buffer's start, so buffers meet without gaps.
  // Times count samples since the last format change, while the offsets count samples since start.
  pmf::inter::src_stamp(buffer, sample_time(src, src->samples_at_rate),
                        sample_time(src, src->samples_at_rate + samples), src->n_samples,
                        src->n_samples + samples);
  // Advanced only after stamping, as the stamps need the position before this buffer. Silence
  // counts like queued audio.
  src->samples_at_rate += samples;
  src->n_samples += samples;
  *out = buffer;
  return PMF_FLOW_OK;
}

}  // namespace

static void pmf_inter_audio_src_class_init(PmfInterAudioSrcClass *klass) {
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "Internal audio source", "Source/Audio",
                                       "Virtual audio source for internal process communication",
                                       "Plumora developers <dev@plumora.invalid>");

  PmfBaseSrcClass *base_class = PMF_BASE_SRC_CLASS(klass);
  base_class->set_caps = set_caps;
  base_class->fixate = fixate;
  base_class->start = start;
  base_class->get_times = pmf::inter::src_get_times;
  PMF_PUSH_SRC_CLASS(klass)->create = create;
}

static void pmf_inter_audio_src_init(PmfInterAudioSrc *src) {
  start(PMF_BASE_SRC(src));
  pmf::inter::src_init_live(PMF_BASE_SRC(src));
}
