// "autoaudiosrc": the best audio source that works, else live silence.

#include "plugins-oskel/pmf/autodetect/pmfautoaudiosrc.h"

G_DEFINE_TYPE(PmfAutoAudioSrc, pmf_auto_audio_src, PMF_TYPE_AUTO_DETECT)

namespace {

// The stand-in: a live test source playing silence (transfer full), or NULL.
PmfElement *make_live_silence(PmfAutoDetect *) noexcept {
  PmfElement *silence = pmf_element_factory_make("audiotestsrc", nullptr);
  if (silence) {
    g_object_ref_sink(silence);
    pmf_util_set_object_arg(G_OBJECT(silence), "wave", "silence");
    g_object_set(silence, "is-live", TRUE, nullptr);
  }
  return silence;
}

}  // namespace

static void pmf_auto_audio_src_class_init(PmfAutoAudioSrcClass *klass) {
  PmfAutoDetectClass *detect_class = PMF_AUTO_DETECT_CLASS(klass);
  pmf_auto_detect_class_set_kind(detect_class, TRUE);
  detect_class->media = PMF_ELEMENT_FACTORY_TYPE_MEDIA_AUDIO;
  detect_class->media_name = "audio";
  detect_class->make_fallback = make_live_silence;
  pmf_element_class_set_details_simple(
      PMF_ELEMENT_CLASS(klass), "Auto audio source", "Source/Audio",
      "Wrapper audio source for automatically detected audio source",
      "Plumora developers <dev@plumora.invalid>");
}

static void pmf_auto_audio_src_init(PmfAutoAudioSrc *) {}
