// The removesilence module.
#include <pmf/cxx/registration.h>

#include "plugins-teskor/pmf/removesilence/pmfremovesilence.h"

namespace {

// Ties the module to its single element: plugin_init creates the debug category, then hands the
// table to the registration helper.
constexpr pmf::ElementRegistration kElements[] = {
    {"removesilence", PMF_RANK_NONE, pmf_remove_silence_get_type},
};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  PMF_DEBUG_CATEGORY_INIT(pmf_remove_silence_debug, "removesilence", 0, "removesilence element");
  // The category is created first, so that it exists before the element can be made and log to it.
  return pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "removesilence", "Removes silence from an audio stream", plugin_init,
                  "0.10.22.1", "LGPL", "pmf-plugins-teskor", "Plumora Teskor", "",
                  "2012-01-14T20:54Z");
