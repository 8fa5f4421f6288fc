// The module's pixel formats as raw-video formats of the video library: the ones the
// colour-space converter reads and writes (the monochrome bitmaps and the hardware surfaces
// have none, the JPEG-range YUV formats are their YUV formats with the "jpeg" colour matrix).
#pragma once

#include <pmf/pmf.h>
#include <pmf/video/video.h>

#include "plugins-vellam/pmf/ffmpegcolorspace/avcodec.h"

namespace pmf::ffmpegcolorspace {

// The pixel format of frames of |format| with colour matrix |color_matrix| (may be NULL),
// or PIX_FMT_NB when the module has none for it.
PixelFormat pix_fmt_of(PmfVideoFormat format, const char *color_matrix);

// The raw-video format of |pix_fmt|, or PMF_VIDEO_FORMAT_UNKNOWN.
PmfVideoFormat video_format_of(PixelFormat pix_fmt);

// The pad-template caps: every format that some pixel format maps to, in the pixel formats'
// order (transfer full).
PmfCaps *template_caps();

}  // namespace pmf::ffmpegcolorspace
