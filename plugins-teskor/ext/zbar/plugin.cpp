// The zbar module: barcodes found in video with the ZBar library.
#include <pmf/cxx/registration.h>
#include <pmf/pmf.h>

#include "plugins-teskor/ext/zbar/pmfzbar.h"

namespace {

// Offers a single element type, the barcode scanner, to the framework, which reaches plugin_init
// through the module definition at the end.
constexpr pmf::ElementRegistration kElements[] = {
    {"zbar", PMF_RANK_NONE, pmf_zbar_get_type},
};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  // A category that already exists is kept, so a repeated call does not initialise it twice.
  if (pmf_zbar_debug == nullptr)
    PMF_DEBUG_CATEGORY_INIT(pmf_zbar_debug, "zbar", 0, "zbar");
  return pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "zbar", "zbar barcode scanner", plugin_init, "0.10.22.1", "LGPL",
                  "pmf-plugins-teskor", "Plumora Teskor", "http://example.org/",
                  "2012-01-14T20:54Z");
