// PmfAudioSrc: a device ring buffer over the class's device slots.

#include <pmf/audio/pmfaudiosrc.h>

#include <pmf/audio/audiodevice_private.h>

#include <cstddef>

namespace {

// The device slots follow "open" in the class (their layout is checked where they are read).
PmfRingBuffer *create_ringbuffer(PmfBaseAudioSrc *src) noexcept {
  return pmf::detail::audio_device_ring_buffer_new(PMF_ELEMENT_CAST(src),
                                                   offsetof(PmfAudioSrcClass, open), false);
}

}  // namespace

G_DEFINE_ABSTRACT_TYPE(PmfAudioSrc, pmf_audio_src, PMF_TYPE_BASE_AUDIO_SRC)

static void pmf_audio_src_class_init(PmfAudioSrcClass *klass) {
  PMF_BASE_AUDIO_SRC_CLASS(klass)->create_ringbuffer = create_ringbuffer;
}

static void pmf_audio_src_init(PmfAudioSrc *) {}
