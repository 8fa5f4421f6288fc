// The spectrum module.
#include <pmf/cxx/registration.h>

#include "plugins-oskel/pmf/spectrum/pmfspectrum.h"

namespace {

// Registers the spectrum element when the module loads: the entry function creates the debug
// category the element logs to, then passes the element table to the registration helper and
// returns its result.
constexpr pmf::ElementRegistration kElements[] = {
    {"spectrum", PMF_RANK_NONE, pmf_spectrum_get_type},
};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  PMF_DEBUG_CATEGORY_INIT(pmf_spectrum_debug, "spectrum", 0, "audio spectrum analyser element");
  return pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "spectrum", "Run an FFT on the audio signal, output spectrum data",
                  plugin_init, "0.10.30.1", "LGPL", "pmf-plugins-oskel", "Plumora Oskel", "",
                  "2012-01-13T19:16Z");
