// The picture of a wipe between two I420 frames at one position of the transition: where the
// mask's value lies a border or more above the position's threshold the first frame shows,
// where it lies at or below the threshold the second, and across the border the two are mixed
// in proportion.
#pragma once

#include <glib.h>

#include "plugins-oskel/pmf/smpte/pmfmask.h"

namespace pmf::smpte {

// The share of the first frame, 0 to 65536, of a pixel whose mask value is |value| at
// |position| of |end_position| (1 or more), for a mask of values up to 2^|bpp| and a border
// of |border| mask values. Position 0 shows the first frame whole, the end the second.
guint32 first_frame_share(guint32 value, gint position, gint end_position, gint bpp, gint border);

// Writes the wipe of |first| and |second| (I420 frames of the mask's size) to |out|. Chroma
// samples take the mask value of their top-left luma sample.
void blend_i420(const guint8 *first, const guint8 *second, guint8 *out, const PmfMask *mask,
                gint position, gint end_position, gint border);

}  // namespace pmf::smpte
