// PmfAudioSink: a device ring buffer over the class's device slots.

#include <pmf/audio/pmfaudiosink.h>

#include <pmf/audio/audiodevice_private.h>

#include <cstddef>

namespace {

// The device slots follow "open" in the class (their layout is checked where they are read).
PmfRingBuffer *create_ringbuffer(PmfBaseAudioSink *sink) noexcept {
  return pmf::detail::audio_device_ring_buffer_new(PMF_ELEMENT_CAST(sink),
                                                   offsetof(PmfAudioSinkClass, open), true);
}

}  // namespace

G_DEFINE_ABSTRACT_TYPE(PmfAudioSink, pmf_audio_sink, PMF_TYPE_BASE_AUDIO_SINK)

static void pmf_audio_sink_class_init(PmfAudioSinkClass *klass) {
  PMF_BASE_AUDIO_SINK_CLASS(klass)->create_ringbuffer = create_ringbuffer;
}

static void pmf_audio_sink_init(PmfAudioSink *) {}
