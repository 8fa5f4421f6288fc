// The ffmpeg module: its debug category, the pixel-format table its elements share, one decoder
// element per libavcodec decoder and one encoder element per libavcodec encoder of its codec
// list.
#include <pmf/pmf.h>

#include "pmf-ffmpeg/ext/ffmpeg/pmfffmpegdec.h"
#include "pmf-ffmpeg/ext/ffmpeg/pmfffmpegenc.h"
#include "pmf-ffmpeg/ext/ffmpeg/pmfffmpegutils.h"

namespace {

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  PMF_DEBUG_CATEGORY_INIT(pmf_ffmpeg_debug, "ffmpeg", 0, "FFmpeg elements");
  pmf_ffmpeg_init_pix_fmt_info();
  return pmf_ffmpeg_dec_register(plugin) && pmf_ffmpeg_enc_register(plugin);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "ffmpeg", "All FFmpeg codecs and formats (system)", plugin_init,
                  "0.10.13.1", "LGPL", "pmf-ffmpeg", "FFMpeg", "", "");
