// PmfPlaySinkVideoConvert: the video converter bin's chain.

#include "plugins-vellam/pmf/playback/pmfplaysinkvideoconvert.h"

#include "plugins-vellam/pmf/playback/playsinkconvert_private.h"

// Builds the raw-video conversion chain once, when an instance is made: two elements are appended
// in data-flow order and linked when both exist, then the head's caps are cached for the base bin,
// which does the switching.
PMF_DEBUG_CATEGORY(pmf_play_sink_video_convert_debug);
#define PMF_CAT_DEFAULT pmf_play_sink_video_convert_debug

G_DEFINE_TYPE(PmfPlaySinkVideoConvert, pmf_play_sink_video_convert, PMF_TYPE_PLAY_SINK_CONVERT_BIN)

static void pmf_play_sink_video_convert_class_init(PmfPlaySinkVideoConvertClass *klass) {
  PMF_DEBUG_CATEGORY_INIT(pmf_play_sink_video_convert_debug, "playsinkvideoconvert", 0, "play bin");
  pmf_element_class_set_details_simple(
      PMF_ELEMENT_CLASS(klass), "Player Sink Video Converter", "Video/Bin/Converter",
      "Convenience bin for video conversion", "Plumora developers <dev@plumora.invalid>");
}

static void pmf_play_sink_video_convert_init(PmfPlaySinkVideoConvert *self) {
  auto *cbin = PMF_PLAY_SINK_CONVERT_BIN_CAST(self);
  cbin->audio = FALSE;
  PmfElement *conv =
      pmf_play_sink_convert_bin_add_conversion_element_factory(cbin, "ffmpegcolorspace", "conv");
  PmfElement *scale =
      pmf_play_sink_convert_bin_add_conversion_element_factory(cbin, "videoscale", "scale");
  // Either factory may be missing, which leaves a chain of one element or none; a link is needed
  // when both were made.
  if (scale) {
    g_object_set(scale, "add-borders", TRUE, nullptr);
    if (conv && !pmf::playback::link_template_caps(conv, scale))
      PMF_ERROR_OBJECT(self, "could not link conv to scale");
  }
  // Comes last because it reads the head of the finished chain: conv, or scale when conv is
  // missing.
  pmf_play_sink_convert_bin_cache_converter_caps(cbin);
}
