// The vp8 module's element whose processing is not built yet: "vp8enc" registers with its
// details and pads and fails its first state change.
#pragma once

#include <pmf/base/pmfunbuiltelement.h>

namespace pmf::vp8 {

GType vp8enc_get_type();

}  // namespace pmf::vp8
