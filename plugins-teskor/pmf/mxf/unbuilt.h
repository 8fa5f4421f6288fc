// The mxf module's demuxer and muxer, whose processing is not built: they register with their
// real details and pads and fail their first state change.
#pragma once

#include <pmf/base/pmfunbuiltelement.h>

namespace pmf::mxf {

GType mxfdemux_get_type();
GType mxfmux_get_type();

}  // namespace pmf::mxf
