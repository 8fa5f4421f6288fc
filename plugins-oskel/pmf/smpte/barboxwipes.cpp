// The bar wipes: masks whose values grow evenly from one edge of the picture to the other.

#include "plugins-oskel/pmf/smpte/pmfmask.h"

namespace {

// Fills |mask| with values from 0 at the first column (or row) to 2^bpp - 1 at the last.
void draw_bar(PmfMask *mask, bool across) {
  const guint64 top = (guint64(1) << mask->bpp) - 1;
  const gint steps = (across ? mask->width : mask->height) - 1;
  guint32 *value = mask->data;
  for (gint y = 0; y < mask->height; ++y) {
    for (gint x = 0; x < mask->width; ++x) {
      const gint position = across ? x : y;
      *value++ = steps > 0 ? guint32(top * guint64(position) / guint64(steps)) : 0;
    }
  }
}

void draw_left_to_right(PmfMask *mask) {
  draw_bar(mask, true);
}
void draw_top_to_bottom(PmfMask *mask) {
  draw_bar(mask, false);
}

const PmfMaskDefinition kBarWipes[] = {
    {1, "bar-wipe-lr", "A bar moves from left to right", draw_left_to_right,
     _pmf_mask_default_destroy, nullptr},
    {2, "bar-wipe-tb", "A bar moves from top to bottom", draw_top_to_bottom,
     _pmf_mask_default_destroy, nullptr},
};

}  // namespace

void _pmf_barboxwipes_register(void) {
  for (const PmfMaskDefinition &definition : kBarWipes)
    _pmf_mask_register(&definition);
}
