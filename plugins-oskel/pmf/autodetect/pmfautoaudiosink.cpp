// "autoaudiosink": the best audio sink that works.

#include "plugins-oskel/pmf/autodetect/pmfautoaudiosink.h"

G_DEFINE_TYPE(PmfAutoAudioSink, pmf_auto_audio_sink, PMF_TYPE_AUTO_DETECT)

static void pmf_auto_audio_sink_class_init(PmfAutoAudioSinkClass *klass) {
  PmfAutoDetectClass *detect_class = PMF_AUTO_DETECT_CLASS(klass);
  // Adds the "sink" template, which the base's constructed looks up by name.
  pmf_auto_detect_class_set_kind(detect_class, FALSE);
  detect_class->media = PMF_ELEMENT_FACTORY_TYPE_MEDIA_AUDIO;
  detect_class->media_name = "audio";
  pmf_element_class_set_details_simple(PMF_ELEMENT_CLASS(klass), "Auto audio sink", "Sink/Audio",
                                       "Wrapper audio sink for automatically detected audio sink",
                                       "Plumora developers <dev@plumora.invalid>");
}

static void pmf_auto_audio_sink_init(PmfAutoAudioSink *) {}
