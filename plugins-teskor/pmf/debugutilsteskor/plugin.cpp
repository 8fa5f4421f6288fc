// The debugutilsteskor module: elements that may help debugging.
#include <pmf/cxx/registration.h>
#include <pmf/pmf.h>

#include "plugins-teskor/pmf/debugutilsteskor/debugutilsteskor.h"

namespace {

constexpr pmf::ElementRegistration kElements[] = {
    {"checksumsink", PMF_RANK_NONE, pmf_checksum_sink_get_type},
    {"fpsdisplaysink", PMF_RANK_NONE, fps_display_sink_get_type},
    {"chopmydata", PMF_RANK_NONE, pmf_chop_my_data_get_type},
    {"compare", PMF_RANK_NONE, pmf_compare_get_type},
    {"debugspy", PMF_RANK_NONE, pmf_debug_spy_get_type},
};

// Every factory is tried; the module loads only when all of them were registered.
gboolean plugin_init(PmfPlugin *plugin) noexcept {
  return pmf::register_table(plugin, kElements, pmf::Combine::kAll);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "debugutilsteskor",
                  "Collection of elements that may or may not be useful for debugging", plugin_init,
                  "0.10.22.1", "LGPL", "pmf-plugins-teskor", "Plumora Teskor", "",
                  "2012-01-14T20:54Z");
