/* The constant-alpha blend of the video mixer: an Orc program that mixes n bytes of a source
 * row into a destination row, compiled to SIMD code where Orc supports the processor and run
 * through its plain backup elsewhere.
 *
 * Threads: any thread; the program is built by the first call, once, however many threads
 * make that call together. */
#pragma once

#include <glib.h>
#include <orc/orc.h>

G_BEGIN_DECLS

/* d1[i] = (s1[i] * p1 + d1[i] * (255 - p1)) / 255, rounded, for i below n; p1 is 0 to 255. */
void orc_blend_u8(guint8 *d1, const guint8 *s1, int p1, int n);

/* The plain fallback of the program, run by Orc where it cannot compile it. */
void _backup_orc_blend_u8(OrcExecutor *ex);

G_END_DECLS
