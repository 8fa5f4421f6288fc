// The theora module's element whose processing is not built yet: "theoraparse" registers with its
// details and pads and fails its first state change.
#pragma once

#include <pmf/base/pmfunbuiltelement.h>

namespace pmf::theora {

GType theoraparse_get_type();

}  // namespace pmf::theora
