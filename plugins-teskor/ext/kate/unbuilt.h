// The kate module's elements, whose processing is not built yet: "katedec", "kateenc",
// "kateparse" and "katetag" register with their details and pads and fail their first state
// change.
#pragma once

#include <pmf/base/pmfunbuiltelement.h>

namespace pmf::kate {

GType katedec_get_type();
GType kateenc_get_type();
GType kateparse_get_type();
GType katetag_get_type();

}  // namespace pmf::kate
