// The cog module: video scaling, 2:1 reduction, colour-space conversion, colour correction,
// logo overlay and stream comparison over the cog frame library.
#include <orc/orc.h>
#include <pmf/cxx/registration.h>

#include "plugins-teskor/ext/cog/cogcolor.h"
#include "plugins-teskor/ext/cog/cogutils.h"
#include "plugins-teskor/ext/cog/pmfcogcolorconvert.h"
#include "plugins-teskor/ext/cog/pmfcogcolorspace.h"
#include "plugins-teskor/ext/cog/pmfcogdownsample.h"
#include "plugins-teskor/ext/cog/pmfcoglogoinsert.h"
#include "plugins-teskor/ext/cog/pmfcogmse.h"
#include "plugins-teskor/ext/cog/pmfcogscale.h"

namespace {

constexpr pmf::ElementRegistration kElements[] = {
    {"cogdownsample", PMF_RANK_NONE, pmf_cogdownsample_get_type},
    {"cogcolorspace", PMF_RANK_NONE, pmf_cogcolorspace_get_type},
    {"cogscale", PMF_RANK_NONE, pmf_cog_scale_get_type},
    {"cogcolorconvert", PMF_RANK_NONE, pmf_colorconvert_get_type},
    {"coglogoinsert", PMF_RANK_NONE, pmf_logoinsert_get_type},
    {"cogmse", PMF_RANK_NONE, pmf_mse_get_type},
};

// The working of colour-matrix building goes to the module's log, never to standard output.
void log_color_working(const char *text) {
  PMF_CAT_DEBUG(cog_debug, "%s", text);
}

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  orc_init();
  if (cog_debug == nullptr)
    PMF_DEBUG_CATEGORY_INIT(cog_debug, "cog", 0, "Cog");
  PMF_DEBUG_CATEGORY_INIT(pmf_cogcolorspace_debug, "cogcolorspace", 0, "Cog colorspace");
  color_set_print_func(log_color_working);
  return pmf::register_table(plugin, kElements, pmf::Combine::kIgnore);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "cog", "Cog plugin", plugin_init, "0.10.22.1", "LGPL",
                  "pmf-plugins-teskor", "Plumora Teskor", "", "2012-01-14T20:54Z");
