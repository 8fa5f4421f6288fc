// The ffmpegcolorspace module: the "ffmpegcolorspace" element.
#include <pmf/pmfplugin.h>

#include "plugins-vellam/pmf/ffmpegcolorspace/avcodec.h"
#include "plugins-vellam/pmf/ffmpegcolorspace/pmfffmpegcolorspace.h"

namespace {

// Prepares the module at load time: the debug category exists before the element that logs to it
// is registered, and the clipping table is filled in between. The result of the registration is
// the result of the whole set-up.
gboolean plugin_init(PmfPlugin *plugin) noexcept {
  PMF_DEBUG_CATEGORY_INIT(pmf_ffmpegcolorspace_debug, "ffmpegcolorspace", 0,
                          "FFMPEG-based colorspace converter");
  pmf::ffmpegcolorspace::avcodec_init();
  return pmf_element_register(plugin, "ffmpegcolorspace", PMF_RANK_NONE, PMF_TYPE_FFMPEGCSP);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "ffmpegcolorspace", "colorspace conversion copied from FFMpeg 0.4.9-pre1",
                  plugin_init, "0.10.35.1", "LGPL", "pmf-plugins-vellam", "Plumora Vellam",
                  "http://example.org/", "2012-01-13T19:02Z");
