// The smpte module: the SMPTE wipe element, whose transition is not built yet, over the mask
// registry (pmfmask.h), which the module fills when it loads.
#include <pmf/base/pmfunbuiltelement.h>
#include <pmf/pmf.h>
#include <pmf/video/video.h>

#include "plugins-oskel/pmf/smpte/pmfmask.h"

namespace {

const PmfUnbuiltElementInfo kSmpte = {"PmfSMPTE",
                                      "smpte",
                                      "SMPTE transitions",
                                      "Filter/Editor/Video",
                                      "Apply the standard SMPTE transitions on video images",
                                      PMF_VIDEO_CAPS_YUV("I420"),
                                      PMF_VIDEO_CAPS_YUV("I420")};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  _pmf_mask_init();
  return pmf_unbuilt_element_register_factory(plugin, &kSmpte, PMF_RANK_NONE);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "smpte", "Apply the standard SMPTE transitions on video images",
                  plugin_init, "0.10.30.1", "LGPL", "pmf-plugins-oskel", "Plumora Oskel", "",
                  "2012-01-13T19:16Z");
