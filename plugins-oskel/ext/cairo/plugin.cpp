// The cairo module: overlays and renderers drawn with cairo.
#include <pmf/cxx/registration.h>
#include <pmf/pmf.h>

#include "plugins-oskel/ext/cairo/cairo_debug.h"
#include "plugins-oskel/ext/cairo/pmfcairooverlay.h"
#include "plugins-oskel/ext/cairo/pmfcairorender.h"
#include "plugins-oskel/ext/cairo/pmfcairotextoverlay.h"
#include "plugins-oskel/ext/cairo/pmfcairotimeoverlay.h"

namespace {

constexpr pmf::ElementRegistration kElements[] = {
    {"cairotextoverlay", PMF_RANK_NONE, pmf_text_overlay_get_type},
    {"cairotimeoverlay", PMF_RANK_NONE, pmf_cairo_time_overlay_get_type},
    {"cairooverlay", PMF_RANK_NONE, pmf_cairo_overlay_get_type},
    {"cairorender", PMF_RANK_SECONDARY, pmf_cairo_render_get_type},
};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  PMF_DEBUG_CATEGORY_INIT(pmf_cairo_debug, "cairo", 0, "Cairo elements");
  PMF_DEBUG_CATEGORY_INIT(pmf_cairo_render_debug, "cairo_render", 0, "Cairo encoder");
  // Every element is registered; the module loads only when all of them were.
  return pmf::register_table(plugin, kElements, pmf::Combine::kAll);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "cairo", "Cairo-based elements", plugin_init, "0.10.30.1", "LGPL",
                  "pmf-plugins-oskel", "Plumora Oskel", "http://example.org/", "2012-01-13T19:16Z");
