// The audio resampler module.
#include <pmf/cxx/registration.h>

#include "plugins-vellam/pmf/audioresample/pmfaudioresample.h"

namespace {

// The row pairs the factory name with the function that registers the type on first use.
constexpr pmf::ElementRegistration kElements[] = {
    {"audioresample", PMF_RANK_PRIMARY, pmf_audio_resample_get_type},
};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  // The element is legacyresample's, and logs in its category.
  PMF_DEBUG_CATEGORY_INIT(pmf_legacyresample_debug, "legacyresample", 0,
                          "audio resampling element");
  // Runs before the table is registered, so this set-up is done by the time an element can be
  // made.
  resample_init();
  // The result decides whether the module loads.
  return pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "audioresample", "Resamples audio", plugin_init, "0.10.35.1", "LGPL",
                  "pmf-plugins-vellam", "Plumora Vellam", "http://example.org/",
                  "2012-01-13T19:02Z");
