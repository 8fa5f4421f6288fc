// The debugutilsteskor module: elements that may help debugging.
#include <pmf/cxx/registration.h>
#include <pmf/pmf.h>

#include "plugins-teskor/pmf/debugutilsteskor/pmfchecksumsink.h"
#include "plugins-teskor/pmf/debugutilsteskor/pmfchopmydata.h"
#include "plugins-teskor/pmf/debugutilsteskor/pmfcompare.h"
#include "plugins-teskor/pmf/debugutilsteskor/pmfdebugspy.h"
#include "plugins-teskor/pmf/debugutilsteskor/pmffpsdisplaysink.h"

namespace {

// Ties the debugging elements to the plugin loader. The loader calls plugin_init, which first
// creates the debug categories and then registers the factories from the table. A new element
// needs a row in the table and, if it logs to a category of its own, an init line in plugin_init.
// The rows hold get_type functions rather than type ids, because a GType is known at run time
// only.
constexpr pmf::ElementRegistration kElements[] = {
    {"checksumsink", PMF_RANK_NONE, pmf_checksum_sink_get_type},
    {"fpsdisplaysink", PMF_RANK_NONE, fps_display_sink_get_type},
    {"chopmydata", PMF_RANK_NONE, pmf_chop_my_data_get_type},
    {"compare", PMF_RANK_NONE, pmf_compare_get_type},
    {"debugspy", PMF_RANK_NONE, pmf_debug_spy_get_type},
};

// Every factory is tried; the module loads only when all of them were registered.
gboolean plugin_init(PmfPlugin *plugin) noexcept {
  // The categories come before the factories, so they exist by the time an element can be created
  // and log to them.
  PMF_DEBUG_CATEGORY_INIT(pmf_checksum_sink_debug, "checksumsink", 0, "checksumsink element");
  PMF_DEBUG_CATEGORY_INIT(fps_display_sink_debug, "fpsdisplaysink", 0, "FPS Display Sink");
  PMF_DEBUG_CATEGORY_INIT(pmf_chop_my_data_debug, "chopmydata", 0, "chopmydata element");
  PMF_DEBUG_CATEGORY_INIT(pmf_compare_debug, "compare", 0, "Compare buffers");
  PMF_DEBUG_CATEGORY_INIT(pmf_debug_spy_debug, "debugspy", 0, "debugspy");
  return pmf::register_table(plugin, kElements, pmf::Combine::kAll);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "debugutilsteskor",
                  "Collection of elements that may or may not be useful for debugging", plugin_init,
                  "0.10.22.1", "LGPL", "pmf-plugins-teskor", "Plumora Teskor", "",
                  "2012-01-14T20:54Z");
