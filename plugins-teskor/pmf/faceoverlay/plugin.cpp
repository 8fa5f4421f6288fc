// The faceoverlay module: an SVG image over the faces of a video stream.
#include <pmf/cxx/registration.h>
#include <pmf/pmf.h>

#include "plugins-teskor/pmf/faceoverlay/pmffaceoverlay.h"

namespace {

constexpr pmf::ElementRegistration kElements[] = {
    {"faceoverlay", PMF_RANK_NONE, pmf_face_overlay_get_type},
};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  PMF_DEBUG_CATEGORY_INIT(pmf_face_overlay_debug, "faceoverlay", 0, "SVG Face Overlay");
  return pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "faceoverlay", "SVG Face Overlay", plugin_init, "0.10.22.1", "LGPL",
                  "pmf-plugins-teskor", "Plumora", "http://example.org/", "2012-01-14T20:54Z");
