// The matroska module's parser, whose processing is not built: "matroskaparse" registers with
// its real details and pads and fails its first state change.
#pragma once

#include <pmf/base/pmfunbuiltelement.h>

namespace pmf::matroska {

GType matroskaparse_get_type();

}  // namespace pmf::matroska
