/* The chroma half of DVD sub-picture compositing on 4:2:0 video: for each chroma sample of a
 * line pair the renderer sums the alpha-weighted chroma of the sub-picture pixels covering
 * it; these routines clear those sums and blend them into the U and V rows of the frame.
 * Plain code over memory, for the overlay element and its tests. */
#pragma once

#include <glib.h>

/* What the compositing of one line pair keeps; owned by the renderer. */
typedef struct {
  /* Per chroma column: [0] the sum of alpha x U, [1] of alpha x V, [2] of alpha, over the
   * luma pixels of the 2x2 block the chroma sample covers (alpha 0 to 255, so an alpha sum
   * is at most 1020). */
  guint32 *comp_bufs[3];
  /* The first and last luma column composited on the current line pair. */
  guint16 comp_left;
  guint16 comp_right;
} SpuState;

/* Zeroes entries comp_left / 2 to comp_right / 2 (inclusive) of the three sums. */
void pmfspu_clear_comp_buffers(SpuState *state);

/* Blends the sums into the chroma rows: |planes|[1] is the U row, |planes|[2] the V row
 * ([0], the luma row, is not used). Columns comp_left / 2 up to, not including,
 * (comp_right + 1) / 2; nothing when comp_right < comp_left. */
void pmfspu_blend_comp_buffers(SpuState *state, guint8 *planes[3]);
