/* The fill kernels of the video test source: Orc programs that write one value n times into
 * an array, compiled to SIMD code where Orc supports the processor and run through their plain
 * backups elsewhere.
 *
 * Threads: pmf_videotestsrc_orc_init builds the programs once, at module start-up, before any
 * thread uses the kernels; the kernels may then be called from any thread. */
#pragma once

#include <glib.h>
#include <orc/orc.h>

G_BEGIN_DECLS

/* Builds, names, equips with their backups and compiles the four programs below. Must have run
 * before any kernel is used; later calls do nothing. */
void pmf_videotestsrc_orc_init(void);

/* d1[0..n-1] = p1, for elements of one byte, two bytes (signed or not) and four bytes. d1 is
 * aligned to its element size. */
void pmf_orc_splat_u8(guint8 *d1, int p1, int n);
void pmf_orc_splat_s16(gint16 *d1, int p1, int n);
void pmf_orc_splat_u16(guint16 *d1, int p1, int n);
void pmf_orc_splat_u32(guint32 *d1, int p1, int n);

/* The plain fallbacks of the four programs, run by Orc where it cannot compile them. */
void _backup_pmf_orc_splat_u8(OrcExecutor *ex);
void _backup_pmf_orc_splat_s16(OrcExecutor *ex);
void _backup_pmf_orc_splat_u16(OrcExecutor *ex);
void _backup_pmf_orc_splat_u32(OrcExecutor *ex);

G_END_DECLS
