// The rsvg module: SVG documents drawn over video and decoded into frames, with librsvg.
#include <pmf/cxx/registration.h>
#include <pmf/pmf.h>

#include "plugins-teskor/ext/rsvg/pmfrsvgdec.h"
#include "plugins-teskor/ext/rsvg/pmfrsvgoverlay.h"

#include <librsvg/rsvg.h>

namespace {

constexpr pmf::ElementRegistration kElements[] = {
    {"rsvgoverlay", PMF_RANK_NONE, pmf_rsvg_overlay_get_type},
    {"rsvgdec", PMF_RANK_PRIMARY, pmf_rsvg_dec_get_type},
};

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  PMF_DEBUG_CATEGORY_INIT(pmf_rsvgoverlay_debug, "rsvgoverlay", 0, "SVG overlay");
  PMF_DEBUG_CATEGORY_INIT(pmf_rsvgdec_debug, "rsvgdec", 0, "SVG decoder");
  // Kept for librsvg versions that need it; current ones set themselves up.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  rsvg_init();
  G_GNUC_END_IGNORE_DEPRECATIONS
  return pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "rsvg", "RSVG plugin library", plugin_init, "0.10.22.1", "LGPL",
                  "pmf-plugins-teskor", "Plumora Teskor", "http://example.org/",
                  "2012-01-14T20:54Z");
