// The flite module: the speaking channel-test source.
#include <flite/flite.h>

#include <pmf/cxx/registration.h>
#include <pmf/pmf.h>

#include "plugins-teskor/ext/flite/pmfflitetestsrc.h"

namespace {

// Starts the flite library, then registers "flitetestsrc" with rank none, which keeps it out of
// automatic selection. The result of the registration is ignored, so plugin_init reports success
// even if it failed.
constexpr pmf::ElementRegistration kElements[] = {
    {"flitetestsrc", PMF_RANK_NONE, pmf_flite_test_src_get_type},
};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  flite_init();
  pmf::register_table(plugin, kElements, pmf::Combine::kIgnore);
  return TRUE;
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "flite", "Flite speech synthesizer plugin", plugin_init, "0.10.22.1",
                  "LGPL", "pmf-plugins-teskor", "Plumora Teskor", "http://example.org/",
                  "2012-01-14T20:54Z");
