// Hand-built transport-stream packets and PSI sections for the packetizer tests.
#pragma once

#include <glib.h>
#include <pmf/pmfbuffer.h>

#include <cstring>
#include <vector>

namespace ts_test {

using Bytes = std::vector<guint8>;

// CRC-32/MPEG-2, bit by bit.
inline guint32 crc32_mpeg(const guint8 *data, gsize size) {
  guint32 crc = 0xFFFFFFFFu;
  for (gsize i = 0; i < size; i++) {
    // Bits enter at the top because the register shifts left, most significant bit first.
    crc ^= guint32(data[i]) << 24;
    for (int bit = 0; bit < 8; bit++)
      crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  // With no final inversion, running this over a section including its stored CRC gives 0.
  return crc;
}

// A long-form section: header, |body| and a correct CRC.
inline Bytes make_section(guint8 table_id, guint16 extension, guint8 version, const Bytes &body,
                          bool current = true) {
  // Counts what follows the length field: five header bytes, the body and the CRC. A 4-byte body
  // gives 13, so bytes 0xB0 0x0D and 16 bytes in total.
  const guint length = 5 + body.size() + 4;
  Bytes s = {table_id,
             guint8(0xB0 | (length >> 8)),
             guint8(length & 0xFF),
             guint8(extension >> 8),
             guint8(extension & 0xFF),
             guint8(0xC0 | (version << 1) | (current ? 1 : 0)),
             0x00,
             0x00};
  s.insert(s.end(), body.begin(), body.end());
  const guint32 crc = crc32_mpeg(s.data(), s.size());
  // Big-endian order, which the zero remainder over the whole section depends on.
  for (int shift = 24; shift >= 0; shift -= 8)
    s.push_back(guint8(crc >> shift));
  return s;
}

// One 188-byte packet; the payload is padded with 0xFF.
inline Bytes make_packet(guint16 pid, bool pusi, guint8 cc, const Bytes &payload) {
  // |pid| must fit 13 bits, or it spills into the flag bits; |cc| wraps at 16.
  Bytes p = {0x47, guint8((pusi ? 0x40 : 0x00) | (pid >> 8)), guint8(pid & 0xFF),
             guint8(0x10 | (cc & 0x0F))};
  p.insert(p.end(), payload.begin(), payload.end());
  // Also cuts: payload beyond 184 bytes is dropped silently.
  p.resize(188, 0xFF);
  return p;
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto &part : parts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The caller keeps |from| + |count| within |bytes|; nothing is checked here.
inline Bytes slice(const Bytes &bytes, gsize from, gsize count) {
  return Bytes(bytes.begin() + from, bytes.begin() + from + count);
}

inline PmfBuffer *to_buffer(const Bytes &bytes) {
  PmfBuffer *buffer = pmf_buffer_new_and_alloc(bytes.size());
  // An empty vector's data() may be null, which memcpy must not receive.
  if (!bytes.empty())
    memcpy(PMF_BUFFER_DATA(buffer), bytes.data(), bytes.size());
  return buffer;
}

}  // namespace ts_test
