// The tta module: the TTA file parser and the TTA decoder.
#include <pmf/pmf.h>

#include "plugins-teskor/pmf/tta/pmfttadec.h"
#include "plugins-teskor/pmf/tta/pmfttaparse.h"

namespace {

// The module loads only when both elements registered.
gboolean plugin_init(PmfPlugin *plugin) noexcept {
  return pmf_tta_parse_plugin_init(plugin) && pmf_tta_dec_plugin_init(plugin);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "tta", "TTA lossless audio format handling", plugin_init, "0.10.22.1",
                  "LGPL", "pmf-plugins-teskor", "Plumora Teskor", "http://example.org/",
                  "2012-01-14T20:54Z");
