// The speex module's element whose processing is not built yet: "speexenc" registers with its
// details and pads and fails its first state change.
#pragma once

#include <pmf/base/pmfunbuiltelement.h>

namespace pmf::speex {

GType speexenc_get_type();

}  // namespace pmf::speex
