/* The effects of the strelmeffects module, whose processing is not built yet: "burn",
 * "chromium", "dilate", "dodge", "exclusion", "solarize" and "gaussianblur". Each init
 * function registers its factory at rank 0 with its details and pads (its first state change
 * fails with an error naming it) and answers whether that succeeded. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

gboolean pmf_burn_plugin_init(PmfPlugin *plugin);
gboolean pmf_chromium_plugin_init(PmfPlugin *plugin);
gboolean pmf_dilate_plugin_init(PmfPlugin *plugin);
gboolean pmf_dodge_plugin_init(PmfPlugin *plugin);
gboolean pmf_exclusion_plugin_init(PmfPlugin *plugin);
gboolean pmf_solarize_plugin_init(PmfPlugin *plugin);
gboolean pmf_gauss_blur_plugin_init(PmfPlugin *plugin);

G_END_DECLS
