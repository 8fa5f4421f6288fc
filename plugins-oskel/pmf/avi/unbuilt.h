// The avi module's elements whose processing is not built: "avimux" and "avisubtitle"
// register with their real details and pads and fail their first state change.
#pragma once

#include <pmf/base/pmfunbuiltelement.h>

namespace pmf::avi {

GType avimux_get_type();
GType avisubtitle_get_type();

}  // namespace pmf::avi
