// The replaygain module's elements, whose processing is not built yet: "rganalysis",
// "rglimiter" and "rgvolume" register with their details and pads and fail their first state
// change. The type functions keep the names the elements will have.
#pragma once

#include <pmf/base/pmfunbuiltelement.h>

GType pmf_rg_analysis_get_type();
GType pmf_rg_limiter_get_type();
GType pmf_rg_volume_get_type();
