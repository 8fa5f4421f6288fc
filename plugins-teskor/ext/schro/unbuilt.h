// The schro module's elements whose processing is not built yet: "schrodec" and "schroenc" register
// with their details and pads and fail their first state change.
#pragma once

#include <pmf/base/pmfunbuiltelement.h>

namespace pmf::schro {

GType schrodec_get_type();
GType schroenc_get_type();

}  // namespace pmf::schro
