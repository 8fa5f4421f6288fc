// Buffers made from given bytes, for tests and fuzz targets of byte-stream code.
#pragma once

#include <pmf/pmfbuffer.h>

#include <cstring>

namespace pmf::test {

// A buffer holding a copy of the |size| bytes at |data| (may be NULL when |size| is 0), with
// |timestamp| (transfer full).
inline PmfBuffer *buffer_of_bytes(const guint8 *data, guint size, PmfClockTime timestamp) {
  PmfBuffer *buffer = pmf_buffer_new_and_alloc(size);
  if (size > 0)
    std::memcpy(buffer->data, data, size);
  buffer->timestamp = timestamp;
  return buffer;
}

}  // namespace pmf::test
