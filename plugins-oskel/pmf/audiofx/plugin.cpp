// The audiofx module: audio effects and filters.
#include <pmf/controller/pmfcontroller.h>
#include <pmf/cxx/registration.h>
#include <pmf/pmfconfig.h>

#include "plugins-oskel/pmf/audiofx/pmfaudioamplify.h"
#include "plugins-oskel/pmf/audiofx/pmfaudiochebband.h"
#include "plugins-oskel/pmf/audiofx/pmfaudiocheblimit.h"
#include "plugins-oskel/pmf/audiofx/pmfaudiodynamic.h"
#include "plugins-oskel/pmf/audiofx/pmfaudioecho.h"
#include "plugins-oskel/pmf/audiofx/pmfaudiofirfilter.h"
#include "plugins-oskel/pmf/audiofx/pmfaudioiirfilter.h"
#include "plugins-oskel/pmf/audiofx/pmfaudioinvert.h"
#include "plugins-oskel/pmf/audiofx/pmfaudiokaraoke.h"
#include "plugins-oskel/pmf/audiofx/pmfaudiopanorama.h"
#include "plugins-oskel/pmf/audiofx/pmfaudiowsincband.h"
#include "plugins-oskel/pmf/audiofx/pmfaudiowsinclimit.h"

namespace {

// Registers the module's effects from one table that pairs each factory name with its rank and
// type getter. The plugin definition at the end hands plugin_init to the framework; plugin_init
// sets up the debug categories and the controller library, then passes the table to
// register_table. A new element needs its header included and an entry here.
constexpr pmf::ElementRegistration kElements[] = {
    {"audiopanorama", PMF_RANK_NONE, pmf_audio_panorama_get_type},
    {"audioinvert", PMF_RANK_NONE, pmf_audio_invert_get_type},
    {"audiokaraoke", PMF_RANK_NONE, pmf_audio_karaoke_get_type},
    {"audioamplify", PMF_RANK_NONE, pmf_audio_amplify_get_type},
    {"audiodynamic", PMF_RANK_NONE, pmf_audio_dynamic_get_type},
    {"audiocheblimit", PMF_RANK_NONE, pmf_audio_cheb_limit_get_type},
    {"audiochebband", PMF_RANK_NONE, pmf_audio_cheb_band_get_type},
    {"audioiirfilter", PMF_RANK_NONE, pmf_audio_iir_filter_get_type},
    {"audiowsinclimit", PMF_RANK_NONE, pmf_audio_wsinclimit_get_type},
    {"audiowsincband", PMF_RANK_NONE, pmf_audio_wsincband_get_type},
    {"audiofirfilter", PMF_RANK_NONE, pmf_audio_fir_filter_get_type},
    {"audioecho", PMF_RANK_NONE, pmf_audio_echo_get_type},
};

// The categories are initialised before the types are registered, so they are ready by the time an
// element can be created. Only four elements have one set up here; noexcept ends the process if an
// exception would otherwise escape to the caller.
gboolean plugin_init(PmfPlugin *plugin) noexcept {
  PMF_DEBUG_CATEGORY_INIT(pmf_audio_panorama_debug, "audiopanorama", 0, "audiopanorama element");
  PMF_DEBUG_CATEGORY_INIT(pmf_audio_iir_filter_debug, "audioiirfilter", 0,
                          "audioiirfilter element");
  PMF_DEBUG_CATEGORY_INIT(pmf_audio_fir_filter_debug, "audiofirfilter", 0,
                          "audiofirfilter element");
  PMF_DEBUG_CATEGORY_INIT(pmf_audio_echo_debug, "audioecho", 0, "audioecho element");
  pmf_controller_init(nullptr, nullptr);
  // The result of the registration is the result of the whole plugin; the combine mode asks for a
  // stop at the first element that fails.
  return pmf::register_table(plugin, kElements, pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

// The first string is the plugin's name, under which the elements of the table are grouped.
PMF_PLUGIN_DEFINE(0, 10, "audiofx", "Audio effects plugin", plugin_init, "0.10.30.1", "LGPL",
                  "pmf-plugins-oskel", "Plumora Oskel", PMF_PACKAGE_ORIGIN, "2012-01-13T19:16Z");
