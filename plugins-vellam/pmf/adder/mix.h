/* The sums of the adder: samples of one stream added onto another's, integers saturating at
 * their range, floats added as they are. */
#pragma once

#include <glib.h>

#include <cstddef>

namespace pmf::adder {

enum class SampleType { kS8, kS16, kS32, kF32, kF64 };

// The sample type of |width| bits, integer or float; false when there is none.
bool sample_type_for(bool is_float, int width, SampleType *type);

// Adds |bytes| bytes of samples of |type| at |src| onto those at |dst|.
void mix_into(SampleType type, guint8 *dst, const guint8 *src, std::size_t bytes);

}  // namespace pmf::adder
