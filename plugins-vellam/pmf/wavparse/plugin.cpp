// The wavparse module.
#include <pmf/cxx/registration.h>
#include <pmf/pmfconfig.h>
#include <pmf/riff/riff-read.h>

#include "plugins-vellam/pmf/wavparse/pmfwavparse.h"

namespace {

constexpr pmf::ElementRegistration kElements[] = {
    {"wavparse", PMF_RANK_PRIMARY, pmf_wavparse_get_type},
};

// The debug category and the RIFF library are set up before the element type is registered, so
// both are ready when an instance is created. The registration's result becomes the module's
// result.
gboolean plugin_init(PmfPlugin *plugin) noexcept {
  PMF_DEBUG_CATEGORY_INIT(pmf_wavparse_debug, "wavparse", 0, "WAV parser");
  pmf_riff_init();
  return pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "wavparse", "Parse a .wav file into raw audio", plugin_init, "0.10.31.1",
                  "LGPL", "pmf-plugins-vellam", "Plumora Vellam", PMF_PACKAGE_ORIGIN,
                  "2012-01-13T19:02Z");
