// The line table's rows of the gray formats: GRAY8, and GRAY16 in either byte order. The
// luma of a gray format covers the full range; unpacked, it is component 1 of the working
// line, with neutral chroma and opaque alpha, and packing keeps component 1 alone. On the
// 16-bit line a GRAY8 level v is v * 257 (0 and 255 stay the ends of the range) and comes
// back rounded to the nearest level, as does a GRAY16 sample on the 8-bit line.
#pragma once

#include <pmf/colorspace/colorspace_private.h>

namespace pmf::colorspace {

extern const LineRoutines kGrayLines[3];

}  // namespace pmf::colorspace
