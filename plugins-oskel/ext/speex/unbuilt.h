// The speex module's elements whose processing is not built yet: "speexenc" and "speexdec" register
// with their details and pads and fail their first state change.
#pragma once

#include <pmf/base/pmfunbuiltelement.h>

namespace pmf::speex {

GType speexenc_get_type();
GType speexdec_get_type();

}  // namespace pmf::speex
