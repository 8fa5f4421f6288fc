/* The fill kernel of the box element: an Orc program that writes one 32-bit value n times,
 * compiled to SIMD code where Orc supports the processor and run through its plain backup
 * elsewhere.
 *
 * Threads: any thread; the program is built by the first call, once, however many threads
 * make that call together. */
#pragma once

#include <glib.h>
#include <orc/orc.h>

G_BEGIN_DECLS

/* d1[0..n-1] = p1; d1 is aligned to 4 bytes. */
void orc_splat_u32(guint32 *d1, int p1, int n);

/* The plain fallback of the program, run by Orc where it cannot compile it. */
void _backup_orc_splat_u32(OrcExecutor *ex);

G_END_DECLS

#ifdef __cplusplus
namespace pmf::videobox {
// How many times the program of orc_splat_u32 has been built in this process (0 before the
// first call, 1 after).
int splat_program_builds();
}  // namespace pmf::videobox
#endif
