// The transforms of the module besides fisheye, whose mapping is not built yet: each init
// function registers its factory at rank 0 with its details and pads (see
// <pmf/base/pmfunbuiltelement.h>) and answers whether that succeeded.
#pragma once

#include <pmf/pmf.h>

gboolean pmf_circle_plugin_init(PmfPlugin *plugin);
gboolean pmf_diffuse_plugin_init(PmfPlugin *plugin);
gboolean pmf_kaleidoscope_plugin_init(PmfPlugin *plugin);
gboolean pmf_marble_plugin_init(PmfPlugin *plugin);
gboolean pmf_pinch_plugin_init(PmfPlugin *plugin);
gboolean pmf_rotate_plugin_init(PmfPlugin *plugin);
gboolean pmf_sphere_plugin_init(PmfPlugin *plugin);
gboolean pmf_twirl_plugin_init(PmfPlugin *plugin);
gboolean pmf_water_ripple_plugin_init(PmfPlugin *plugin);
gboolean pmf_stretch_plugin_init(PmfPlugin *plugin);
gboolean pmf_bulge_plugin_init(PmfPlugin *plugin);
gboolean pmf_tunnel_plugin_init(PmfPlugin *plugin);
gboolean pmf_square_plugin_init(PmfPlugin *plugin);
gboolean pmf_mirror_plugin_init(PmfPlugin *plugin);
