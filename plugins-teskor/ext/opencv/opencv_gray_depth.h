/* Caps across the filters that turn 8-bit grey into 16-bit little-endian grey (cvlaplace,
 * cvsobel): towards the sink side 8-bit without endianness, towards the source side 16-bit
 * with endianness 1234. */
#pragma once

#include <pmf/pmf.h>

namespace pmf::opencv {

// The caps on the other side of |caps|, which are on the |direction| pad (transfer full).
PmfCaps *transform_gray_depth_caps(PmfPadDirection direction, PmfCaps *caps);

}  // namespace pmf::opencv
