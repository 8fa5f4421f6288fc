// The pixel choice of dilate: over 32-bit RGB frames, each pixel takes R, G and B of the pixel
// of highest luminance 299 R + 587 G + 114 B (lowest when eroding) among itself and its four
// neighbours inside the picture, the first of itself, up, left, right, down winning ties; its
// fourth byte stays its own.
#pragma once

#include <pmf/video/video.h>

namespace pmf::strelmeffects {

// Writes |out| from |in|, frames of the 32-bit RGB |format| of |width| x |height|.
void dilate_frame(PmfVideoFormat format, int width, int height, const guint8 *in, guint8 *out,
                  bool erode);

}  // namespace pmf::strelmeffects
