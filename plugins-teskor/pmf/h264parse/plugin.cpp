// The h264parse module: the legacy H.264 parser.
#include <pmf/pmfplugin.h>

#include "plugins-teskor/pmf/h264parse/pmflegacyh264parse.h"

namespace {

// Creates the log category first and then registers legacyh264parse, so the category exists before
// any instance can log; the result of the registration is what the plugin loader gets back.
gboolean plugin_init(PmfPlugin *plugin) noexcept {
  PMF_DEBUG_CATEGORY_INIT(pmf_legacyh264parse_debug, "legacy h264parse", 0, "legacy h264 parser");
  return pmf_element_register(plugin, "legacyh264parse", PMF_RANK_NONE, PMF_TYPE_LEGACY_H264_PARSE);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "h264parse", "Element parsing raw h264 streams", plugin_init, "0.10.22.1",
                  "LGPL", "pmf-plugins-teskor", "Plumora Teskor", "", "2012-01-14T20:54Z");
