/* libpmffft-0.10: fast Fourier transforms. */
#pragma once

#include <glib.h>

G_BEGIN_DECLS

/* The smallest even length not below |n| (1 or more) for which the transforms are fast: twice
 * a number with no prime factor other than 2, 3 and 5. 0, with a critical, for an |n| below
 * 1 or one whose fast length does not fit a gint. */
gint pmf_fft_next_fast_length(gint n);

G_END_DECLS
