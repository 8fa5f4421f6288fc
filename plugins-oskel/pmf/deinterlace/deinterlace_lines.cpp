// The line kernels of the deinterlacing methods.

#include "plugins-oskel/pmf/deinterlace/deinterlace_lines.h"

#include <algorithm>

void deinterlace_line_linear(guint8 *dst, const guint8 *a, const guint8 *b, gsize n) {
  for (gsize i = 0; i < n; ++i)
    dst[i] = guint8((unsigned(a[i]) + b[i] + 1) >> 1);
}

void deinterlace_line_vfir(guint8 *dst, const guint8 *l1, const guint8 *l2, const guint8 *l3,
                           const guint8 *l4, const guint8 *l5, gsize n) {
  for (gsize i = 0; i < n; ++i) {
    const int sum = -int(l1[i]) + 4 * l2[i] + 2 * l3[i] + 4 * l4[i] - int(l5[i]) + 4;
    // The outer taps are negative, so the result can leave the byte range both ways: l2, l3, l4 at
    // 255 with l1, l5 at 0 give 2554 >> 3 = 319, stored as 255; the reverse gives -506 >> 3 = -64,
    // stored as 0.
    dst[i] = guint8(std::clamp(sum >> 3, 0, 255));
  }
}
