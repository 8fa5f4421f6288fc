/* Arithmetic on fractions given as numerator and denominator: greatest common divisor,
 * conversions to and from doubles, and overflow-checked products, sums and comparisons. */
#pragma once

#include <glib.h>

G_BEGIN_DECLS

/* The greatest common divisor of |a| and |b| (positive; 0 only when both are 0). */
gint pmf_util_greatest_common_divisor(gint a, gint b);

/* |src_n| / |src_d| as a double; a denominator of 0 gives a critical and 0. */
void pmf_util_fraction_to_double(gint src_n, gint src_d, gdouble *dest);
/* The reduced fraction nearest |src| whose terms fit in a gint (continued fractions). */
void pmf_util_double_to_fraction(gdouble src, gint *dest_n, gint *dest_d);

/* Reduced product and sum; FALSE (outputs untouched) when the result does not fit in a
 * gint or a denominator is 0. */
gboolean pmf_util_fraction_multiply(gint a_n, gint a_d, gint b_n, gint b_d, gint *res_n,
                                    gint *res_d);
gboolean pmf_util_fraction_add(gint a_n, gint a_d, gint b_n, gint b_d, gint *res_n, gint *res_d);

/* -1, 0 or 1 as a/b is less than, equal to or greater than c/d (exact; denominators must
 * not be 0). */
gint pmf_util_fraction_compare(gint a_n, gint a_d, gint b_n, gint b_d);

G_END_DECLS
