// Helpers shared by the audio sink and source base classes.

#include "pmf/audio/audioelement_private.h"

#include <pmf/cxx/lock.h>

PMF_DEBUG_CATEGORY_STATIC(audio_element_debug);
#define PMF_CAT_DEFAULT audio_element_debug

namespace pmf::detail {

ObjectRef<PmfRingBuffer> audio_ring_buffer(gpointer owner, PmfRingBuffer *const *slot) {
  MutexGuard guard(PMF_OBJECT_GET_LOCK(owner));
  return ObjectRef<PmfRingBuffer>(kNewRef, *slot);
}

PmfRingBuffer *audio_adopt_ring_buffer(gpointer owner, PmfRingBuffer **slot, PmfRingBuffer *rb) {
  if (!rb)
    return nullptr;
  // Own exactly one plain reference, then let the owner, as the parent, hold its own.
  if (g_object_is_floating(rb))
    pmf_object_ref_sink(rb);
  pmf_object_set_parent(PMF_OBJECT(rb), PMF_OBJECT(owner));
  PmfRingBuffer *old;
  {
    MutexGuard guard(PMF_OBJECT_GET_LOCK(owner));
    old = *slot;
    *slot = rb;
  }
  if (old)
    pmf_object_unparent(PMF_OBJECT(old));
  pmf_object_unref(rb);
  return rb;
}

void audio_drop_ring_buffer(gpointer owner, PmfRingBuffer **slot) {
  PmfRingBuffer *rb;
  {
    MutexGuard guard(PMF_OBJECT_GET_LOCK(owner));
    rb = *slot;
    *slot = nullptr;
  }
  if (!rb)
    return;
  pmf_ring_buffer_release(rb);
  pmf_ring_buffer_close_device(rb);
  pmf_object_unparent(PMF_OBJECT(rb));
}

bool audio_acquire_caps(PmfElement *element, PmfRingBuffer *rb, PmfCaps *caps,
                        guint64 buffer_time, guint64 latency_time, PmfClock *clock) {
  PmfRingBufferSpec spec{};
  spec.buffer_time = buffer_time;
  spec.latency_time = latency_time;
  if (!pmf_ring_buffer_parse_caps(&spec, caps)) {
    GCharPtr text(pmf_caps_to_string(caps));
    PMF_ELEMENT_ERROR(element, STREAM, FORMAT, (nullptr),
                      ("cannot parse audio format %s", text.get()));
    return false;
  }
  PMF_DEBUG_OBJECT(element, "new format %" PMF_PTR_FORMAT, caps);
  pmf_ring_buffer_release(rb);
  pmf_audio_clock_reset(PMF_AUDIO_CLOCK_CAST(clock), 0);
  const bool acquired = pmf_ring_buffer_acquire(rb, &spec);
  pmf_ring_buffer_spec_clear(&spec);
  if (!acquired)
    PMF_DEBUG_OBJECT(element, "the device could not take the format");
  return acquired;
}

PmfClockTime audio_device_time(PmfRingBuffer *rb, bool playback) {
  gint rate;
  {
    MutexGuard guard(PMF_OBJECT_GET_LOCK(rb));
    if (!rb->acquired || rb->spec.rate <= 0)
      return PMF_CLOCK_TIME_NONE;
    rate = rb->spec.rate;
  }
  const guint64 done = pmf_ring_buffer_samples_done(rb);
  const guint delay = pmf_ring_buffer_delay(rb);
  guint64 samples;
  if (playback)
    samples = done > delay ? done - delay : 0;
  else
    samples = done + delay;
  return pmf_util_uint64_scale(samples, PMF_SECOND, static_cast<guint64>(rate));
}

void audio_fixate_caps(PmfCaps *caps) {
  PmfStructure *s = pmf_caps_get_structure(caps, 0);
  if (s == nullptr)
    return;
  pmf_structure_fixate_field_nearest_int(s, "rate", 44100);
  pmf_structure_fixate_field_nearest_int(s, "channels", 2);
  pmf_structure_fixate_field_nearest_int(s, "width", 16);
  if (pmf_structure_has_field(s, "depth")) {
    gint width = 16;
    pmf_structure_get_int(s, "width", &width);
    pmf_structure_fixate_field_nearest_int(s, "depth", width);
  }
  if (pmf_structure_has_field(s, "signed"))
    pmf_structure_fixate_field_boolean(s, "signed", TRUE);
  if (pmf_structure_has_field(s, "endianness"))
    pmf_structure_fixate_field_nearest_int(s, "endianness", G_BYTE_ORDER);
}

void audio_install_time_properties(GObjectClass *klass, guint buffer_id, guint latency_id) {
  const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      klass, buffer_id,
      g_param_spec_int64("buffer-time", "Buffer Time", "Size of audio buffer in microseconds", 1,
                         G_MAXINT64, kDefaultBufferTime, flags));
  g_object_class_install_property(
      klass, latency_id,
      g_param_spec_int64("latency-time", "Latency Time", "Audio latency in microseconds", 1,
                         G_MAXINT64, kDefaultLatencyTime, flags));
  PMF_DEBUG_CATEGORY_INIT(audio_element_debug, "audioelement", 0, "audio element helpers");
}

}  // namespace pmf::detail
