// The volume module.
#include <pmf/controller/pmfcontroller.h>
#include <pmf/cxx/registration.h>

#include "plugins-vellam/pmf/volume/pmfvolume.h"

namespace {

constexpr pmf::ElementRegistration kElements[] = {
    {"volume", PMF_RANK_NONE, pmf_volume_get_type},
};

// Registration comes last, so the debug category and the controller library, which the element's
// controllable properties rely on, are ready before an instance can exist. A failed registration
// becomes the module's own result.
gboolean plugin_init(PmfPlugin *plugin) noexcept {
  PMF_DEBUG_CATEGORY_INIT(pmf_volume_debug, "volume", 0, "volume element");
  pmf_controller_init(nullptr, nullptr);
  return pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "volume", "plugin for controlling audio volume", plugin_init, "0.10.35.1",
                  "LGPL", "pmf-plugins-vellam", "Plumora Vellam", "http://example.org/",
                  "2012-01-13T19:02Z");
