// The deinterlace module: the "deinterlace" element over the line-based methods.
#include <pmf/cxx/registration.h>
#include <pmf/pmf.h>

#include "plugins-oskel/pmf/deinterlace/pmfdeinterlace.h"

namespace {

constexpr pmf::ElementRegistration kElements[] = {
    {"deinterlace", PMF_RANK_NONE, pmf_deinterlace_get_type},
};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  // The element's code logs through this category by default, so it is created before the table is
  // registered and the first element can exist. The result of the registration is the result of
  // the whole module's init.
  PMF_DEBUG_CATEGORY_INIT(pmf_deinterlace_debug, "deinterlace", 0, "deinterlace element");
  return pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "deinterlace", "Deinterlacer", plugin_init, "0.10.30.1", "LGPL",
                  "pmf-plugins-oskel", "Plumora Oskel", "", "2012-01-13T19:16Z");
