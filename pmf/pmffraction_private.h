// Fraction helpers shared by the value types of the core.
#pragma once

#include <glib.h>

namespace pmf::detail {

// Writes num/den reduced, with a positive denominator; false when den is 0 or a term does
// not fit in a gint.
bool reduce_fraction(__int128 num, __int128 den, gint *res_n, gint *res_d);

}  // namespace pmf::detail
