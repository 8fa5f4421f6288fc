/* The reference kernel tabulated at the instants a rational rate ratio runs through.
 *
 * Between two integer rates the output instants fall, relative to the input frames, on a
 * repeating set of positions: multiples of 1 / (input rate / gcd) in output-frame units. The
 * table holds, for each position the window can take, the weights of the taps and their
 * first two derivatives; the weights at an actual instant, which the floating-point timing
 * moves off the ideal position by accumulated rounding errors, follow to second order. */
#pragma once

#include <pmf/legacyresample/resample.h>

namespace pmf::legacyresample {

/* A table for the state's rates and filter length (freshly re-initialised timing), or NULL
 * when the rates are not integers or the positions would be too many to be worth it. */
ResampleKernelTable *kernel_table_new(const ResampleState *r);
void kernel_table_free(ResampleKernelTable *table);

/* The weights of the taps at the state's current instant; false when the instant is not one
 * the table holds (the caller then computes them). */
bool kernel_table_weights(const ResampleKernelTable *table, const ResampleState *r,
                          double *weights);

}  // namespace pmf::legacyresample
