// The dvdspu module: the DVD sub-picture overlay.
#include <pmf/cxx/registration.h>

#include "plugins-teskor/pmf/dvdspu/pmfdvdspu.h"

namespace {

// One row per element: factory name, rank and the function giving its type. A further element of
// this module needs only another row.
constexpr pmf::ElementRegistration kElements[] = {
    {"dvdspu", PMF_RANK_PRIMARY, pmf_dvd_spu_get_type},
};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  // Created before registration, so that the category exists by the time element code logs to it.
  PMF_DEBUG_CATEGORY_INIT(pmf_dvd_spu_debug, "dvdspu", 0, "Sub-picture Overlay decoder/renderer");
  return pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "dvdspu", "DVD Sub-picture Overlay element", plugin_init, "0.10.22.1",
                  "LGPL", "pmf-plugins-teskor", "Plumora Teskor", "", "2012-01-14T20:54Z");
