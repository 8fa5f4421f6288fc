// The ffmpeg module: its debug category and the pixel-format table its codec elements share.
#include <pmf/pmf.h>

#include "pmf-ffmpeg/ext/ffmpeg/pmfffmpegutils.h"

namespace {

gboolean plugin_init(PmfPlugin *) noexcept {
  PMF_DEBUG_CATEGORY_INIT(pmf_ffmpeg_debug, "ffmpeg", 0, "FFmpeg elements");
  pmf_ffmpeg_init_pix_fmt_info();
  return TRUE;
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "ffmpeg", "All FFmpeg codecs and formats (system)", plugin_init,
                  "0.10.13.1", "LGPL", "pmf-ffmpeg", "FFMpeg", "", "");
