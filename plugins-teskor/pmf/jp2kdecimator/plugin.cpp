// The jp2kdecimator module: the JPEG 2000 decimator.
#include <pmf/cxx/registration.h>
#include <pmf/pmf.h>

#include "plugins-teskor/pmf/jp2kdecimator/jp2kcodestream.h"
#include "plugins-teskor/pmf/jp2kdecimator/pmfjp2kdecimator.h"

namespace {

// Makes the decimator known to the framework when the module loads, after setting up the debug
// category that the element logs to.
constexpr pmf::ElementRegistration kElements[] = {
    {"jp2kdecimator", PMF_RANK_NONE, pmf_jp2k_decimator_get_type},
};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  // Done ahead of registration, so the category exists before an element can log; one already set
  // up is kept.
  if (!pmf_jp2k_decimator_debug)
    PMF_DEBUG_CATEGORY_INIT(pmf_jp2k_decimator_debug, "jp2kdecimator", 0, "JPEG2000 decimator");
  return pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "jp2kdecimator", "JPEG2000 decimator", plugin_init, "0.10.22.1", "LGPL",
                  "pmf-plugins-teskor", "Plumora Teskor", "http://example.org/",
                  "2012-01-14T20:54Z");
