// 8-bit grey in, 16-bit grey out: the caps of each side.

#include "plugins-teskor/ext/opencv/opencv_gray_depth.h"

namespace pmf::opencv {

// Edits a copy structure by structure, so the caller's caps stay as they were and fields not named
// here carry over. Caps on the source pad yield the 8-bit sink side, any other direction the
// 16-bit side.
PmfCaps *transform_gray_depth_caps(PmfPadDirection direction, PmfCaps *caps) {
  PmfCaps *out = pmf_caps_copy(caps);
  for (guint i = 0; i < pmf_caps_get_size(out); i++) {
    PmfStructure *s = pmf_caps_get_structure(out, i);
    if (direction == PMF_PAD_SRC) {
      pmf_structure_set(s, "depth", G_TYPE_INT, 8, "bpp", G_TYPE_INT, 8, nullptr);
      pmf_structure_remove_field(s, "endianness");
    } else {
      pmf_structure_set(s, "depth", G_TYPE_INT, 16, "bpp", G_TYPE_INT, 16, "endianness", G_TYPE_INT,
                        1234, nullptr);
    }
  }
  return out;
}

}  // namespace pmf::opencv
