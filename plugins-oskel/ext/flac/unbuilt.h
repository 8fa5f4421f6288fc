// The flac module's element whose processing is not built yet: "flactag" registers with its
// details and pads and fails its first state change.
#pragma once

#include <pmf/base/pmfunbuiltelement.h>

namespace pmf::flac {

GType flactag_get_type();

}  // namespace pmf::flac
