// The theora module's elements whose processing is not built yet: "theoraenc" and "theoraparse"
// register with their details and pads and fail their first state change.
#pragma once

#include <pmf/base/pmfunbuiltelement.h>

namespace pmf::theora {

GType theoraenc_get_type();
GType theoraparse_get_type();

}  // namespace pmf::theora
