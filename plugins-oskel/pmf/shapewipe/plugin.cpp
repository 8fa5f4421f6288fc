// The shapewipe module: "shapewipe".
#include <pmf/controller/pmfcontroller.h>
#include <pmf/cxx/registration.h>
#include <pmf/pmf.h>

#include "plugins-oskel/pmf/shapewipe/pmfshapewipe.h"

namespace {

constexpr pmf::ElementRegistration kElements[] = {
    {"shapewipe", PMF_RANK_NONE, pmf_shape_wipe_get_type},
};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  // The debug category is set up before the element is registered, since the element's code logs
  // to it.
  PMF_DEBUG_CATEGORY_INIT(pmf_shape_wipe_debug, "shapewipe", 0, "shapewipe element");
  // The element's "position" is a controllable property brought to each timestamped frame's stream
  // time, which relies on the controller library.
  pmf_controller_init(nullptr, nullptr);
  return pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "shapewipe", "Shape Wipe transition filter", plugin_init, "0.10.30.1",
                  "LGPL", "pmf-plugins-oskel", "Plumora Oskel", "", "2012-01-13T19:16Z");
