// The udp module's elements whose processing is not built: "multiudpsink" and "dynudpsink"
// register with their real details and pads and fail their first state change.
#pragma once

#include <pmf/base/pmfunbuiltelement.h>

namespace pmf::udp {

GType multiudpsink_get_type();
GType dynudpsink_get_type();

}  // namespace pmf::udp
