// The xvid module: "xvidenc" and "xviddec".
#include <pmf/cxx/registration.h>
#include <pmf/pmf.h>

#include "plugins-teskor/ext/xvid/pmfxviddec.h"
#include "plugins-teskor/ext/xvid/pmfxvidenc.h"

namespace {

// Ties the module's two elements to their ranks and type functions. The entry point hands the
// whole table to the registration helper, asks it to stop at the first failure, and returns its
// result as its own.
constexpr pmf::ElementRegistration kElements[] = {
    {"xvidenc", PMF_RANK_SECONDARY, pmf_xvidenc_get_type},
    {"xviddec", PMF_RANK_NONE, pmf_xviddec_get_type},
};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  return pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "xvid", "XviD plugin library", plugin_init, "0.10.22.1", "GPL",
                  "pmf-plugins-teskor", "Plumora Teskor", "http://example.org/",
                  "2012-01-14T20:54Z");
