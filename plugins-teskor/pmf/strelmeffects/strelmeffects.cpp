// The unbuilt effects of the strelmeffects module: their details and pads.
#include "plugins-teskor/pmf/strelmeffects/strelmeffects.h"

#include <pmf/base/pmfunbuiltelement.h>
#include <pmf/video/video.h>

namespace {

// The colour effects take and give 32-bit RGB; the blur works on AYUV.
#define STRELM_RGB_CAPS PMF_VIDEO_CAPS_BGRx ";" PMF_VIDEO_CAPS_RGBx
// The RGB macro above joins adjacent literals into one string, with the semicolon separating the
// two alternative caps structures. Both macros expand to string literals, so they can initialise
// the constant records below directly.
#define STRELM_AYUV_CAPS PMF_VIDEO_CAPS_YUV("AYUV")

// The fields are positional, so their order must follow PmfUnbuiltElementInfo: type name, factory
// name, display name, class, description, then the two pad caps. Both caps use the same macro, so
// input and output offer the same formats. The other records keep this layout and the same class
// string.
const PmfUnbuiltElementInfo kBurn = {"PmfBurn",
                                     "burn",
                                     "Burn",
                                     "Filter/Effect/Video",
                                     "Burn adjusts the colors in the video signal.",
                                     STRELM_RGB_CAPS,
                                     STRELM_RGB_CAPS};
const PmfUnbuiltElementInfo kChromium = {"PmfChromium",
                                         "chromium",
                                         "Chromium",
                                         "Filter/Effect/Video",
                                         "Chromium breaks the colors of the video signal.",
                                         STRELM_RGB_CAPS,
                                         STRELM_RGB_CAPS};
const PmfUnbuiltElementInfo kDilate = {"PmfDilate",
                                       "dilate",
                                       "Dilate",
                                       "Filter/Effect/Video",
                                       "Dilate copies the brightest pixel around.",
                                       STRELM_RGB_CAPS,
                                       STRELM_RGB_CAPS};
const PmfUnbuiltElementInfo kDodge = {"PmfDodge",
                                      "dodge",
                                      "Dodge",
                                      "Filter/Effect/Video",
                                      "Dodge saturates the colors in the video signal.",
                                      STRELM_RGB_CAPS,
                                      STRELM_RGB_CAPS};
const PmfUnbuiltElementInfo kExclusion = {"PmfExclusion",
                                          "exclusion",
                                          "Exclusion",
                                          "Filter/Effect/Video",
                                          "Exclusion excludes colors in the video signal.",
                                          STRELM_RGB_CAPS,
                                          STRELM_RGB_CAPS};
const PmfUnbuiltElementInfo kSolarize = {"PmfSolarize",
                                         "solarize",
                                         "Solarize",
                                         "Filter/Effect/Video",
                                         "Solarize tunable inverse in the video signal.",
                                         STRELM_RGB_CAPS,
                                         STRELM_RGB_CAPS};
// The only record with AYUV caps, so it cannot link directly to the RGB effects without a
// conversion between them. Its names also differ in form: the factory is "gaussianblur", while the
// display name and the init function use the shorter "gauss blur".
const PmfUnbuiltElementInfo kGaussBlur = {"PmfGaussianBlur",
                                          "gaussianblur",
                                          "GaussBlur",
                                          "Filter/Effect/Video",
                                          "Perform Gaussian blur/sharpen on a video",
                                          STRELM_AYUV_CAPS,
                                          STRELM_AYUV_CAPS};

}  // namespace

// Passes the address of a namespace-level constant, which outlives this call, so the pointer stays
// valid if the factory keeps it. The registration result goes back unchanged for the caller to
// judge. The functions below work the same way, each with its own record; pairing a function with
// the wrong record would still compile, since the records share one type.
gboolean pmf_burn_plugin_init(PmfPlugin *plugin) {
  return pmf_unbuilt_element_register_factory(plugin, &kBurn, PMF_RANK_NONE);
}
gboolean pmf_chromium_plugin_init(PmfPlugin *plugin) {
  return pmf_unbuilt_element_register_factory(plugin, &kChromium, PMF_RANK_NONE);
}
gboolean pmf_dilate_plugin_init(PmfPlugin *plugin) {
  return pmf_unbuilt_element_register_factory(plugin, &kDilate, PMF_RANK_NONE);
}
gboolean pmf_dodge_plugin_init(PmfPlugin *plugin) {
  return pmf_unbuilt_element_register_factory(plugin, &kDodge, PMF_RANK_NONE);
}
gboolean pmf_exclusion_plugin_init(PmfPlugin *plugin) {
  return pmf_unbuilt_element_register_factory(plugin, &kExclusion, PMF_RANK_NONE);
}
gboolean pmf_solarize_plugin_init(PmfPlugin *plugin) {
  return pmf_unbuilt_element_register_factory(plugin, &kSolarize, PMF_RANK_NONE);
}
// Registers the name held in the record, "gaussianblur", not the one in the function's own name.
gboolean pmf_gauss_blur_plugin_init(PmfPlugin *plugin) {
  return pmf_unbuilt_element_register_factory(plugin, &kGaussBlur, PMF_RANK_NONE);
}
