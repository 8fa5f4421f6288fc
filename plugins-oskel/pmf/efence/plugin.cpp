// The efence module: "efence".
#include <pmf/pmfplugin.h>

#include "plugins-oskel/pmf/efence/pmfefence.h"

namespace {

// Registers the "efence" element type with the module's plugin and then creates the debug category
// that the element's own source file defines but leaves uninitialised.
gboolean plugin_init(PmfPlugin *plugin) noexcept {
  if (!pmf_element_register(plugin, "efence", PMF_RANK_NONE, PMF_TYPE_EFENCE))
    return FALSE;
  // Reached only once the element is registered; a failed registration returns FALSE with the
  // category still not created.
  PMF_DEBUG_CATEGORY_INIT(pmf_efence_debug, "efence", 0, "Debug output from the efence element");
  return TRUE;
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "efence",
                  "This element converts a stream of normal Plumora buffers into a stream of "
                  "buffers that are allocated in such a way that out-of-bounds access to data in "
                  "the buffer is more likely to cause segmentation faults. This allocation method "
                  "is very similar to the one of the memory debuggers that put guard pages "
                  "around every allocation.",
                  plugin_init, "0.10.30.1", "LGPL", "pmf-plugins-oskel", "Plumora Oskel", "",
                  "2012-01-13T19:16Z");
