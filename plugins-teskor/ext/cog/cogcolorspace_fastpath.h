// The picture conversions of cogcolorspace's fast paths: one kernel call per picture (or per
// pair of lines) between two frames of even size.
#pragma once

#include <pmf/video/video.h>

#include "plugins-teskor/ext/cog/cogframe.h"

namespace pmf::cog {

using PictureConvert = void (*)(CogFrame *dest, CogFrame *src);

// The converter of the first fast-path row for the pair, or nullptr.
PictureConvert find_fastpath(PmfVideoFormat from, PmfVideoFormat to);

}  // namespace pmf::cog
