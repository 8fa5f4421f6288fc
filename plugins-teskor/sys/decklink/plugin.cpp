// The decklink module: "decklinksrc" and "decklinksink".
#include <pmf/pmf.h>

#include "plugins-teskor/sys/decklink/pmfdecklinksink.h"
#include "plugins-teskor/sys/decklink/pmfdecklinksrc.h"

namespace {

// Registers the module's source, then its sink, and returns FALSE at the first registration that
// fails, so the sink is not tried once the source has been refused.
gboolean plugin_init(PmfPlugin *plugin) noexcept {
  if (!pmf_element_register(plugin, "decklinksrc", PMF_RANK_NONE, PMF_TYPE_DECKLINK_SRC))
    return FALSE;
  return pmf_element_register(plugin, "decklinksink", PMF_RANK_NONE, PMF_TYPE_DECKLINK_SINK);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "decklink", "Blackmagic Decklink plugin", plugin_init, "0.10.22.1", "LGPL",
                  "pmf-plugins-teskor", "Plumora Teskor", "http://example.org/",
                  "2012-01-14T20:54Z");
