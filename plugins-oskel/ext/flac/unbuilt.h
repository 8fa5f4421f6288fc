// The flac module's elements whose processing is not built yet: "flacenc" and "flactag" register
// with their details and pads and fail their first state change.
#pragma once

#include <pmf/base/pmfunbuiltelement.h>

namespace pmf::flac {

GType flacenc_get_type();
GType flactag_get_type();

}  // namespace pmf::flac
