// The jpeg module's elements whose processing is not built: "smokeenc" and "smokedec" (the Smoke
// stream has no public definition) register with their details and pads and fail their first
// state change.
#pragma once

#include <pmf/base/pmfunbuiltelement.h>

namespace pmf::jpeg {

GType smokeenc_get_type();
GType smokedec_get_type();

}  // namespace pmf::jpeg
