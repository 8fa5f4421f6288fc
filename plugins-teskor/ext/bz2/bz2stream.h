// What the bz2 elements share about the library's stream record.
#pragma once

#include <bzlib.h>
#include <glib.h>

#include <algorithm>

namespace pmf::bz2 {

// The bytes the stream has written since it was started, all 64 bits of the count.
inline guint64 total_out(const bz_stream &stream) {
  return (guint64(stream.total_out_hi32) << 32) | stream.total_out_lo32;
}

// The size to ask a pad for, from an unsigned property: the allocation takes a signed size.
inline gint request_size(guint size) {
  return gint(std::min<guint>(size, G_MAXINT));
}

}  // namespace pmf::bz2
