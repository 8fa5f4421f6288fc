// "autovideosink": the best video sink that works.

#include "plugins-oskel/pmf/autodetect/pmfautovideosink.h"

// Fills in the class fields that make PmfAutoDetect look for video sinks, and holds no state or
// logic itself. The inherited make_fallback supplies a fakesink when no candidate reaches READY.
G_DEFINE_TYPE(PmfAutoVideoSink, pmf_auto_video_sink, PMF_TYPE_AUTO_DETECT)

static void pmf_auto_video_sink_class_init(PmfAutoVideoSinkClass *klass) {
  PmfAutoDetectClass *detect_class = PMF_AUTO_DETECT_CLASS(klass);
  // FALSE selects sink factories and the "sink" pad.
  pmf_auto_detect_class_set_kind(detect_class, FALSE);
  detect_class->media = PMF_ELEMENT_FACTORY_TYPE_MEDIA_VIDEO;
  detect_class->media_name = "video";
  pmf_element_class_set_details_simple(PMF_ELEMENT_CLASS(klass), "Auto video sink", "Sink/Video",
                                       "Wrapper video sink for automatically detected video sink",
                                       "Plumora developers <dev@plumora.invalid>");
}

static void pmf_auto_video_sink_init(PmfAutoVideoSink *) {}
