// The raw-video formats that DirectFB surfaces hold, and how a frame is copied into the memory
// of a locked surface.
#pragma once

#include <directfb.h>
#include <pmf/video/video.h>

#include <cstdint>
#include <span>

namespace pmf::directfb {

struct FormatPair {
  DFBSurfacePixelFormat surface;
  PmfVideoFormat video;
};

// The pairs this sink shows, in the machine's byte order.
std::span<const FormatPair> format_pairs();

// The video format of surfaces of |format|, UNKNOWN when the sink cannot fill them.
PmfVideoFormat video_format_of(DFBSurfacePixelFormat format);

// Copies the |format| frame |frame| of |width| x |height| into a locked surface of that size
// at |data| whose luma or pixel rows are |pitch| bytes apart (the chroma planes of I420 and
// YV12 follow the luma with half the pitch).
void copy_frame(PmfVideoFormat format, const std::uint8_t *frame, int width, int height,
                std::uint8_t *data, int pitch);

}  // namespace pmf::directfb
