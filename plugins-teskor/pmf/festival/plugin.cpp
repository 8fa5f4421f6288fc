// The festival module: text to speech through a Festival speech server.
#include <pmf/cxx/registration.h>
#include <pmf/pmf.h>

#include "plugins-teskor/pmf/festival/pmffestival.h"

namespace {

// Registers the "festival" element when the module is loaded: plugin_init sets up the debug
// category, then passes this table to register_table.
constexpr pmf::ElementRegistration kElements[] = {
    {"festival", PMF_RANK_NONE, pmf_festival_get_type},
};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  // Comes before the registration, so the category is ready by the time an element can exist and
  // log to it.
  PMF_DEBUG_CATEGORY_INIT(pmf_festival_debug, "festival", 0, "Festival text-to-speech synthesizer");
  return pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "festival", "Synthesizes plain text into audio", plugin_init, "0.10.22.1",
                  "LGPL", "pmf-plugins-teskor", "Plumora Teskor", "http://example.org/",
                  "2012-01-14T20:54Z");
