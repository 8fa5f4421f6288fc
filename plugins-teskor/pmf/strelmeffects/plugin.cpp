// The strelmeffects module: colour and blur effects on video.
#include <pmf/controller/pmfcontroller.h>
#include <pmf/cxx/registration.h>
#include <pmf/pmf.h>

#include "plugins-teskor/pmf/strelmeffects/pmfburn.h"
#include "plugins-teskor/pmf/strelmeffects/pmfchromium.h"
#include "plugins-teskor/pmf/strelmeffects/pmfdilate.h"
#include "plugins-teskor/pmf/strelmeffects/pmfdodge.h"
#include "plugins-teskor/pmf/strelmeffects/pmfexclusion.h"
#include "plugins-teskor/pmf/strelmeffects/pmfgaussianblur.h"
#include "plugins-teskor/pmf/strelmeffects/pmfsolarize.h"

namespace {

constexpr PmfPluginInitFunc kEffects[] = {
    pmf_burn_plugin_init,       pmf_chromium_plugin_init,  pmf_dilate_plugin_init,
    pmf_dodge_plugin_init,      pmf_exclusion_plugin_init, pmf_solarize_plugin_init,
    pmf_gauss_blur_plugin_init,
};

// The effects' properties are controllable. Every effect is tried; the module loads only when
// all of them were registered.
gboolean plugin_init(PmfPlugin *plugin) noexcept {
  pmf_controller_init(nullptr, nullptr);
  return pmf::register_table(plugin, kEffects, pmf::Combine::kAll);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "strelmeffects", "Strelm video effects.", plugin_init, "0.10.22.1", "LGPL",
                  "pmf-plugins-teskor", "Plumora", "", "2012-01-14T20:54Z");
