// The colour-correction table of cogcolorconvert: for every (Y, Cb, Cr), the triple that makes
// BT.601 material show with correct colours on a display with other primaries.
#pragma once

#include <glib.h>

namespace pmf::cog {

// The process-wide table (3 x 2^24 bytes: Y', then Cb', then Cr' planes indexed by
// Y * 65536 + Cb * 256 + Cr), built on first use and never freed; callers arriving while it is
// built wait for it. |built| tells whether this call built it. Any thread.
const guint8 *get_color_transform_table(bool *built = nullptr);

}  // namespace pmf::cog
