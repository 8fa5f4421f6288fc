// The minimal codec context and the module's one-time set-up.

#include "plugins-vellam/pmf/ffmpegcolorspace/avcodec.h"

#include <mutex>

namespace pmf::ffmpegcolorspace {

// Gives all fields of a codec context a known value, which avcodec_alloc_context relies on because
// av_malloc leaves its memory unset.
void avcodec_get_context_defaults(AVCodecContext *s) {
  s->width = 0;
  s->height = 0;
  s->pix_fmt = PIX_FMT_YUV420P;
  s->sample_rate = 0;
  s->channels = 0;
  s->sample_fmt = 0;
  s->palctrl = nullptr;
  s->frame_rate = 25;
  s->frame_rate_base = 1;
}

AVCodecContext *avcodec_alloc_context() {
  auto *s = static_cast<AVCodecContext *>(av_malloc(sizeof(AVCodecContext)));
  if (s)
    avcodec_get_context_defaults(s);
  return s;
}

void avcodec_init() {
  static std::once_flag once;
  // Concurrent callers wait here until the first has filled the table.
  std::call_once(once, dsputil_static_init);
}

}  // namespace pmf::ffmpegcolorspace
