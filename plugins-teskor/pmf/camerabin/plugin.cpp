// The camerabin module: the camera bins of both generations and the wrapper camera source.
#include <pmf/cxx/registration.h>

#include "plugins-teskor/pmf/camerabin/pmfcamerabin.h"
#include "plugins-teskor/pmf/camerabin/pmfcamerabin2.h"
#include "plugins-teskor/pmf/camerabin/pmfwrappercamerabinsrc.h"

namespace {

// Registers three element types under their factory names from one table, which the plugin's entry
// point passes to the registration helper when the module is loaded. Rank NONE keeps automatic
// element selection from picking them, so applications ask for them by name.
constexpr pmf::ElementRegistration kElements[] = {
    {"camerabin", PMF_RANK_NONE, pmf_camerabin_get_type},
    {"camerabin2", PMF_RANK_NONE, pmf_camera_bin2_get_type},
    {"wrappercamerabinsrc", PMF_RANK_NONE, pmf_wrapper_camera_bin_src_get_type},
};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  // The result goes back to the plugin loader, which treats FALSE as a failed load.
  return pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "camerabin", "Take image snapshots and record movies from camera",
                  plugin_init, "0.10.30.1", "LGPL", "pmf-plugins-teskor", "Plumora Teskor",
                  "http://example.org/", "2012-01-13T19:16Z");
