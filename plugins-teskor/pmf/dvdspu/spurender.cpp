// DVD sub-picture chroma blending.
#include "plugins-teskor/pmf/dvdspu/spurender.h"

#include <cstring>

namespace {

// The largest alpha sum of a chroma sample: four luma pixels of alpha 255.
constexpr guint32 kFullAlpha = 4 * 255;

}  // namespace

void pmfspu_clear_comp_buffers(SpuState *state) {
  const guint first = state->comp_left / 2;
  const guint last = state->comp_right / 2;
  if (last < first)
    return;
  for (guint32 *buf : state->comp_bufs)
    memset(buf + first, 0, sizeof(guint32) * (last - first + 1));
}

void pmfspu_blend_comp_buffers(SpuState *state, guint8 *planes[3]) {
  if (state->comp_right < state->comp_left)
    return;
  guint8 *u = planes[1];
  guint8 *v = planes[2];
  const guint32 *sum_u = state->comp_bufs[0];
  const guint32 *sum_v = state->comp_bufs[1];
  const guint32 *sum_a = state->comp_bufs[2];
  const guint end = (guint(state->comp_right) + 1) / 2;
  for (guint x = state->comp_left / 2; x < end; ++x) {
    // An uncovered block keeps its chroma; a fully covered one takes the sub-picture's.
    const guint32 keep = kFullAlpha - guint16(sum_a[x]);
    u[x] = guint8((u[x] * keep + sum_u[x]) / kFullAlpha);
    v[x] = guint8((v[x] * keep + sum_v[x]) / kFullAlpha);
  }
}
