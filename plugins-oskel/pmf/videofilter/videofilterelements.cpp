// The unbuilt elements of the videofilter module: their details and pads.
#include "plugins-oskel/pmf/videofilter/videofilterelements.h"

#include <pmf/base/pmfunbuiltelement.h>
#include <pmf/video/video.h>

namespace {

// The packed and planar formats the three filters take and give, the same on both pads.
#define VIDEOFILTER_CAPS                                                                          \
  PMF_VIDEO_CAPS_YUV("{ AYUV, Y444, Y42B, YUY2, UYVY, YVYU, I420, YV12, IYUV, Y41B }")            \
  ";" PMF_VIDEO_CAPS_ARGB ";" PMF_VIDEO_CAPS_BGRA ";" PMF_VIDEO_CAPS_ABGR ";" PMF_VIDEO_CAPS_RGBA \
  ";" PMF_VIDEO_CAPS_xRGB ";" PMF_VIDEO_CAPS_RGBx ";" PMF_VIDEO_CAPS_xBGR ";" PMF_VIDEO_CAPS_BGRx \
  ";" PMF_VIDEO_CAPS_RGB ";" PMF_VIDEO_CAPS_BGR

// The seven strings are matched by position, with the two pad caps last. All of them are plain
// literals, so a swapped pair would still compile. The record has static storage, so the address
// handed over in pmf_gamma_get_type stays valid for as long as the code is loaded.
const PmfUnbuiltElementInfo kGamma = {"PmfGamma",
                                      "gamma",
                                      "Video gamma correction",
                                      "Filter/Effect/Video",
                                      "Adjusts gamma on a video stream",
                                      VIDEOFILTER_CAPS,
                                      VIDEOFILTER_CAPS};

// Both pads get the same macro text, so a format added to VIDEOFILTER_CAPS reaches input and
// output together, here and in the other two records.
const PmfUnbuiltElementInfo kVideoBalance = {
    "PmfVideoBalance",
    "videobalance",
    "Video balance",
    "Filter/Effect/Video",
    "Adjusts brightness, contrast, hue, saturation on a video stream",
    VIDEOFILTER_CAPS,
    VIDEOFILTER_CAPS};

const PmfUnbuiltElementInfo kVideoFlip = {"PmfVideoFlip",
                                          "videoflip",
                                          "Video flipper",
                                          "Filter/Effect/Video",
                                          "Flips and rotates video",
                                          VIDEOFILTER_CAPS,
                                          VIDEOFILTER_CAPS};

}  // namespace

// Each of the three getters passes its own record to the same register function, so the elements
// differ only in their strings. No pixel code is reached from here.
GType pmf_gamma_get_type(void) {
  return pmf_unbuilt_element_register(&kGamma);
}
GType pmf_video_balance_get_type(void) {
  return pmf_unbuilt_element_register(&kVideoBalance);
}
GType pmf_video_flip_get_type(void) {
  return pmf_unbuilt_element_register(&kVideoFlip);
}
