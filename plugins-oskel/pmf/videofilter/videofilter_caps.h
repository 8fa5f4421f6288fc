// The caps the three filters of the videofilter module take and give, the same on both pads:
// the packed and planar 8-bit YUV formats and the 24- and 32-bit RGB orders.
#pragma once

#include <pmf/video/video.h>

#define PMF_VIDEOFILTER_CAPS                                                                      \
  PMF_VIDEO_CAPS_YUV("{ AYUV, Y444, Y42B, YUY2, UYVY, YVYU, I420, YV12, IYUV, Y41B }")            \
  ";" PMF_VIDEO_CAPS_ARGB ";" PMF_VIDEO_CAPS_BGRA ";" PMF_VIDEO_CAPS_ABGR ";" PMF_VIDEO_CAPS_RGBA \
  ";" PMF_VIDEO_CAPS_xRGB ";" PMF_VIDEO_CAPS_RGBx ";" PMF_VIDEO_CAPS_xBGR ";" PMF_VIDEO_CAPS_BGRx \
  ";" PMF_VIDEO_CAPS_RGB ";" PMF_VIDEO_CAPS_BGR
