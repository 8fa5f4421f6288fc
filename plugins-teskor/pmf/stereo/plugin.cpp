// The stereo module.
#include <pmf/controller/pmfcontroller.h>
#include <pmf/cxx/registration.h>

#include "plugins-teskor/pmf/stereo/pmfstereo.h"

namespace {

// Registers the stereo element when the module is loaded, after creating its debug category.
constexpr pmf::ElementRegistration kElements[] = {
    {"stereo", PMF_RANK_NONE, pmf_stereo_get_type},
};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  PMF_DEBUG_CATEGORY_INIT(pmf_stereo_debug, "stereo", 0, "stereo effect");
  // The element syncs its controlled properties on each buffer it may write, so the controller
  // library is initialised before the element can be created.
  pmf_controller_init(nullptr, nullptr);
  return pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "stereo", "Muck with the stereo signal, enhance it's 'stereo-ness'",
                  plugin_init, "0.10.22.1", "LGPL", "pmf-plugins-teskor", "Plumora Teskor", "",
                  "2012-01-14T20:54Z");
