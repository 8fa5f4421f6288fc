// The legacy resampler module.
#include <pmf/cxx/registration.h>

#include <pmf/legacyresample/pmflegacyresample.h>

namespace {

// Makes the "legacyresample" element available to the framework: plugin_init sets up the debug
// category and the resampling library before it registers the one-entry table, and the outcome of
// that registration becomes the plugin's own.
constexpr pmf::ElementRegistration kElements[] = {
    {"legacyresample", PMF_RANK_MARGINAL, pmf_legacyresample_get_type},
};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  PMF_DEBUG_CATEGORY_INIT(pmf_legacyresample_debug, "legacyresample", 0,
                          "audio resampling element");
  resample_init();
  return pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "legacyresample", "Resamples audio", plugin_init, "0.10.22.1", "LGPL",
                  "pmf-plugins-teskor", "Plumora Teskor", "http://example.org/",
                  "2012-01-14T20:54Z");
