// The scaling chain of cogscale: 2:1 reductions while the picture is at least twice the target
// in a direction, then resampling to the exact size with the tap counts of the quality.
#pragma once

#include <pmf/video/video.h>

#include "plugins-teskor/ext/cog/cogframe.h"

namespace pmf::cog {

// A chain (taking over |frame|, a picture of |format|) that renders |frame| at |to_width| x
// |to_height| in |format|'s layout; quality 0 ... 10.
CogFrame *new_scale_chain(CogFrame *frame, PmfVideoFormat format, int to_width, int to_height,
                          int quality);

}  // namespace pmf::cog
