/* The line kernels of the deinterlacing methods: a missing line made from the lines around it.
 * Plain byte loops that the compiler vectorises; every byte is one sample. */
#pragma once

#include <glib.h>

G_BEGIN_DECLS

/* dst[i] = (a[i] + b[i] + 1) / 2 for the |n| bytes. */
void deinterlace_line_linear(guint8 *dst, const guint8 *a, const guint8 *b, gsize n);

/* A vertical blur over five lines: |l3| is the previous field's line at the missing line's
 * place, |l2| and |l4| the current field's lines above and below it, |l1| and |l5| the
 * previous field's lines two above and two below. Taps -1 4 2 4 -1 over 8, rounded to
 * nearest and clamped to 0 ... 255. */
void deinterlace_line_vfir(guint8 *dst, const guint8 *l1, const guint8 *l2, const guint8 *l3,
                           const guint8 *l4, const guint8 *l5, gsize n);

G_END_DECLS
