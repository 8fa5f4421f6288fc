// The 2-tap (linear) horizontal resampling of the cog frames: output sample j of a line mixes
// source samples x = (j * step) >> 16 and x + 1, both clamped into the line, with the weights
// 256 - f and f, f = ((j * step) >> 8) & 255, as (a * (256 - f) + b * f) >> 8. The positions are
// computed once per stage, in 64 bits, into a table; the lines run through the plain version or,
// where the processor has SSSE3, a shuffle version that gives the same bytes.
#pragma once

#include <glib.h>

namespace pmf::cog {

// The positions of one line width, in one block of memory with the table itself.
struct LinearTable {
  int width;      // output samples
  int src_width;  // source samples
  // Per output: the two source samples (clamped) and the fraction.
  const int *x;  // pairs
  const guint16 *f;
  // Per block of 8 outputs, for the shuffle version: the first source sample of a 16-byte
  // window holding all 16 samples the block reads, or -1 where no window within the line does
  // (those blocks go sample by sample); the window offsets of the a and b samples; the weights
  // 256 - f and f.
  int n_blocks;
  const int *block_start;
  const guint8 *block_shuffle;   // 16 a block: 8 offsets of a, 8 of b
  const guint16 *block_weights;  // 16 a block: 8 of 256 - f, 8 of f
};

// Bytes of the table for |width| outputs (a multiple of 16).
gsize linear_table_size(int width);

// Builds the table for |width| outputs from |src_width| samples with the 16.16 |step| in
// |memory| (linear_table_size (width) bytes, 16-byte aligned); returns it.
const LinearTable *linear_table_init(void *memory, int src_width, int width, gint64 step);

// One line: |t->width| samples into |d| from the |t->src_width| samples at |s|.
void linear_resample_line_c(guint8 *d, const guint8 *s, const LinearTable *t);
// The same with SSSE3 shuffles; only where the processor has SSSE3.
void linear_resample_line_ssse3(guint8 *d, const guint8 *s, const LinearTable *t);
// The fastest of the two the processor runs.
void linear_resample_line(guint8 *d, const guint8 *s, const LinearTable *t);

// Whether this processor runs linear_resample_line_ssse3.
bool linear_resample_has_ssse3();

}  // namespace pmf::cog
