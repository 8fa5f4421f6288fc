// The avi module's element whose processing is not built: "avisubtitle" registers with its
// real details and pads and fails its first state change.
#pragma once

#include <pmf/base/pmfunbuiltelement.h>

namespace pmf::avi {

GType avisubtitle_get_type();

}  // namespace pmf::avi
