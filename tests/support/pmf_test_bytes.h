// Buffers made from given bytes, for tests and fuzz targets of byte-stream code.
#pragma once

#include <pmf/pmfbuffer.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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

// The bytes of the file at |path|; empty when it cannot be read.
inline std::vector<guint8> read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<guint8>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace pmf::test
