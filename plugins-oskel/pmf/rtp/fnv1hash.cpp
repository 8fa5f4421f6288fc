// FNV-1, 32 bits.

#include "plugins-oskel/pmf/rtp/fnv1hash.h"

namespace {
// Hashes bytes incrementally: start from the basis, pass each result into the next update, and
// fold to 24 bits last.
constexpr guint32 kOffsetBasis = 0x811C9DC5u;
constexpr guint32 kPrime = 16777619u;
}  // namespace

guint32 fnv1_hash_32_new(void) {
  return kOffsetBasis;
}

guint32 fnv1_hash_32_update(guint32 hash, const guchar *data, guint length) {
  // The product wraps modulo 2^32, as FNV-1 requires.
  for (guint i = 0; i < length; ++i)
    hash = (hash * kPrime) ^ data[i];
  return hash;
}

guint32 fnv1_hash_32_to_24(guint32 hash) {
  return (hash & 0xFFFFFFu) ^ (hash >> 24);
}
