// The raw-video formats videoscale scales, with the libswscale pixel format of each: every
// format of the video library that libswscale reads and writes.
#pragma once

#include <pmf/video/video.h>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <vector>

namespace pmf::videoscale {

struct ScaleFormat {
  PmfVideoFormat format;
  AVPixelFormat av;
  // The second and third planes are in the other order than libswscale's (YV12 and YVU9).
  bool swap_chroma;
};

// The entry of |format|, or nullptr when libswscale cannot scale it.
const ScaleFormat *scale_format_for(PmfVideoFormat format);

// Every format with an entry, in the video library's order.
std::vector<PmfVideoFormat> scale_formats();

}  // namespace pmf::videoscale
