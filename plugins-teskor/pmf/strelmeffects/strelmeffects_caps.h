// The caps of the strelmeffects elements: the colour effects take and give 32-bit RGB, the blur
// works on AYUV.
#pragma once

#include <pmf/video/video.h>

#define PMF_STRELM_RGB_CAPS PMF_VIDEO_CAPS_BGRx ";" PMF_VIDEO_CAPS_RGBx
#define PMF_STRELM_AYUV_CAPS PMF_VIDEO_CAPS_YUV("AYUV")
