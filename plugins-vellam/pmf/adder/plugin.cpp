// The adder module.
#include <pmf/cxx/registration.h>
#include <pmf/pmfconfig.h>

#include "plugins-vellam/pmf/adder/pmfadder.h"

namespace {

constexpr pmf::ElementRegistration kElements[] = {
    {"adder", PMF_RANK_NONE, pmf_adder_get_type},
};

// The category has to exist before the element type is registered, since the element's code logs
// through it. The result of the registration is handed back as the result of the init.
gboolean plugin_init(PmfPlugin *plugin) noexcept {
  PMF_DEBUG_CATEGORY_INIT(pmf_adder_debug, "adder", 0, "audio channel mixing element");
  return pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "adder", "Adds multiple streams", plugin_init, "0.10.35.1", "LGPL",
                  "pmf-plugins-vellam", "Plumora Vellam", PMF_PACKAGE_ORIGIN, "2012-01-13T19:02Z");
