// The mad module: MPEG audio decoding through libmad.
#include <pmf/cxx/registration.h>
#include <pmf/pmfconfig.h>

#include "plugins-brivet/ext/mad/pmfmad.h"

namespace {

// Registers the single element "mad" at secondary rank; plugin_init creates the debug category
// that the element's source file declares before it registers the table, and the result of that
// registration becomes the module's own.
constexpr pmf::ElementRegistration kElements[] = {
    {"mad", PMF_RANK_SECONDARY, pmf_mad_get_type},
};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  PMF_DEBUG_CATEGORY_INIT(pmf_mad_debug, "mad", 0, "mad mp3 decoding");
  return pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "mad", "mp3 decoding based on the mad library", plugin_init, "0.10.18.1",
                  "GPL", "pmf-plugins-brivet", "Plumora Brivet", PMF_PACKAGE_ORIGIN,
                  "2012-01-13T19:16Z");
