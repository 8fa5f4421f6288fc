// The sum of squared differences of two 8-bit cog planes, as cogmse compares frames.
#pragma once

#include "plugins-teskor/ext/cog/cogframe.h"

namespace pmf::cog {

// The sum over all lines of two 8-bit planes of the squared sample differences; the planes
// must have equal width and height (otherwise a critical warning and 0). Lines go through an
// Orc program built once per process; where Orc cannot compile it, the sum is taken in C.
double cog_frame_component_squared_error(const CogFrameData *a, const CogFrameData *b);

}  // namespace pmf::cog
