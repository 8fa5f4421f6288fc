// The ffvideoscale module: the "ffvideoscale" element over libswscale.
#include <orc/orc.h>
#include <pmf/cxx/registration.h>

extern "C" {
#include <libavutil/log.h>
}

#include <cstdio>

#include "pmf-ffmpeg/ext/libswscale/pmfffmpegscale.h"

namespace {

// Registers the scaling element when the plugin loads and sends libav's log messages into that
// element's debug category.
constexpr pmf::ElementRegistration kElements[] = {
    {"ffvideoscale", PMF_RANK_NONE, pmf_ffmpegscale_get_type},
};

// libav's messages go to the module's debug log.
void log_callback(void *, int level, const char *format, va_list args) {
  PmfDebugLevel pmf_level;
  switch (level) {
    case AV_LOG_QUIET:
      pmf_level = PMF_LEVEL_NONE;
      break;
    case AV_LOG_ERROR:
      pmf_level = PMF_LEVEL_ERROR;
      break;
    case AV_LOG_INFO:
      pmf_level = PMF_LEVEL_INFO;
      break;
    case AV_LOG_DEBUG:
      pmf_level = PMF_LEVEL_DEBUG;
      break;
    // Levels without a case of their own, such as AV_LOG_WARNING and AV_LOG_VERBOSE, are logged as
    // INFO.
    default:
      pmf_level = PMF_LEVEL_INFO;
      break;
  }
  if (pmf_level == PMF_LEVEL_NONE)
    return;
  pmf_debug_log_valist(ffmpegscale_debug, pmf_level, "", "", 0, nullptr, format, args);
}

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  // The category has to exist before the callback is installed, because the callback logs into it;
  // one that is already set is kept.
  if (ffmpegscale_debug == nullptr)
    PMF_DEBUG_CATEGORY_INIT(ffmpegscale_debug, "ffvideoscale", 0, "video scaling element");
  orc_init();
  // libav has a single callback per process, so messages from its other users arrive here too.
  av_log_set_callback(log_callback);
  return pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "ffvideoscale", "videoscaling element (local snapshot)", plugin_init,
                  "0.10.13.1", "GPL", "pmf-ffmpeg", "FFMpeg", "", "");
