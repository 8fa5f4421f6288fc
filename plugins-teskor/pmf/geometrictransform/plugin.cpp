// The geometrictransform module: filters that move the pixels of the picture around.
#include <pmf/cxx/registration.h>
#include <pmf/pmf.h>

#include "plugins-teskor/pmf/geometrictransform/pmfbulge.h"
#include "plugins-teskor/pmf/geometrictransform/pmfcircle.h"
#include "plugins-teskor/pmf/geometrictransform/pmfdiffuse.h"
#include "plugins-teskor/pmf/geometrictransform/pmffisheye.h"
#include "plugins-teskor/pmf/geometrictransform/pmfkaleidoscope.h"
#include "plugins-teskor/pmf/geometrictransform/pmfmarble.h"
#include "plugins-teskor/pmf/geometrictransform/pmfmirror.h"
#include "plugins-teskor/pmf/geometrictransform/pmfpinch.h"
#include "plugins-teskor/pmf/geometrictransform/pmfrotate.h"
#include "plugins-teskor/pmf/geometrictransform/pmfsphere.h"
#include "plugins-teskor/pmf/geometrictransform/pmfsquare.h"
#include "plugins-teskor/pmf/geometrictransform/pmfstretch.h"
#include "plugins-teskor/pmf/geometrictransform/pmftunnel.h"
#include "plugins-teskor/pmf/geometrictransform/pmftwirl.h"
#include "plugins-teskor/pmf/geometrictransform/pmfwaterripple.h"

namespace {

// Gathers the registration functions of the module's transforms in one table, which the plugin's
// init function hands over as a whole. A new transform needs its header included above and its
// function listed here, or this module will not register it.
constexpr PmfPluginInitFunc kTransforms[] = {
    pmf_circle_plugin_init,  pmf_diffuse_plugin_init, pmf_kaleidoscope_plugin_init,
    pmf_marble_plugin_init,  pmf_pinch_plugin_init,   pmf_rotate_plugin_init,
    pmf_sphere_plugin_init,  pmf_twirl_plugin_init,   pmf_water_ripple_plugin_init,
    pmf_stretch_plugin_init, pmf_bulge_plugin_init,   pmf_tunnel_plugin_init,
    pmf_square_plugin_init,  pmf_mirror_plugin_init,  pmf_fisheye_plugin_init,
};

// Registration stops at the first transform that fails.
gboolean plugin_init(PmfPlugin *plugin) noexcept {
  // A failure in, say, pmf_marble_plugin_init leaves the entries after it unregistered, although
  // those before it have already run. The function is noexcept, so an exception escaping from an
  // entry ends the process instead of unwinding into the caller.
  return pmf::register_table(plugin, kTransforms, pmf::Combine::kStopAtFirstFailure);
}

}  // namespace

// plugin_init has internal linkage, so this definition is what ties it to the module and makes it
// reachable from outside.
PMF_PLUGIN_DEFINE(0, 10, "geometrictransform", "Various geometric image transform elements",
                  plugin_init, "0.10.22.1", "LGPL", "pmf-plugins-teskor", "Plumora Teskor", "",
                  "2012-01-14T20:54Z");
