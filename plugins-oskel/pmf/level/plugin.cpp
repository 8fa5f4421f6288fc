// The level module.
#include <pmf/cxx/registration.h>

#include "plugins-oskel/pmf/level/pmflevel.h"

namespace {

// Registers the single "level" element, after creating the debug category that the element's code
// uses as its default.
constexpr pmf::ElementRegistration kElements[] = {
    {"level", PMF_RANK_NONE, pmf_level_get_type},
};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  // Comes before the registration, so the category exists by the time the type can be used.
  PMF_DEBUG_CATEGORY_INIT(pmf_level_debug, "level", 0,
                          "RMS/Peak/Decaying Peak Level messager for audio/raw");
  return pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "level", "Audio level plugin", plugin_init, "0.10.30.1", "LGPL",
                  "pmf-plugins-oskel", "Plumora Oskel", "", "2012-01-13T19:16Z");
