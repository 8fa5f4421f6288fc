// The mxf module's demuxer, whose processing is not built: it registers with its real details
// and pads and fails its first state change.
#pragma once

#include <pmf/base/pmfunbuiltelement.h>

namespace pmf::mxf {

GType mxfdemux_get_type();

}  // namespace pmf::mxf
