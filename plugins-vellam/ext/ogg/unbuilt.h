// The ogg module's elements whose processing is not built yet: each registration function of
// the module registers its elements with their real details and pads; they fail their first
// state change.
#pragma once

#include <pmf/base/pmfunbuiltelement.h>

namespace pmf::ogg {

gboolean ogg_avi_parse_plugin_init(PmfPlugin *plugin) noexcept;

}  // namespace pmf::ogg
