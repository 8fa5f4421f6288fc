// The Mimic frame header: reading and writing its 24 bytes.
#include "plugins-teskor/ext/mimic/mimic_header.h"

#include <pmf/cxx/bytecursor.h>

#include <algorithm>

namespace pmf::mimic {

namespace {

// Converts the frame header between its 24 bytes and the FrameHeader fields, with multi-byte
// values in little-endian order. Reading walks the bytes in sequence with a cursor, while writing
// stores each value at its fixed offset, so a layout change has to be made in both. Reading
// returns what it finds without checking the size or the tag.
void store_le(std::uint8_t *p, std::uint32_t value, int size) {
  for (int i = 0; i < size; ++i)
    p[i] = std::uint8_t(value >> (8 * i));
}

}  // namespace

FrameHeader read_header(std::span<const std::uint8_t, kHeaderSize> bytes) {
  pmf::ByteCursor cursor(bytes);
  FrameHeader header;
  header.header_size = cursor.u8();
  header.paused = cursor.u8() == 1;
  header.width = cursor.u16_le();
  header.height = cursor.u16_le();
  header.key_frame = cursor.u8() == 1;
  cursor.skip(1);
  header.payload_size = cursor.u32_le();
  header.codec_tag = cursor.u32_le();
  cursor.skip(4);
  header.timestamp_ms = cursor.u32_le();
  return header;
}

void pmf_mim_enc_create_tcp_header(std::span<std::uint8_t, kHeaderSize> out,
                                   std::uint32_t payload_size, PmfClockTime timestamp,
                                   bool key_frame, bool paused, std::uint16_t width,
                                   std::uint16_t height) {
  std::fill(out.begin(), out.end(), std::uint8_t(0));
  std::uint8_t *p = out.data();
  p[0] = std::uint8_t(kHeaderSize);
  p[1] = paused ? 1 : 0;
  store_le(p + 2, width, 2);
  store_le(p + 4, height, 2);
  p[6] = key_frame ? 1 : 0;
  store_le(p + 8, payload_size, 4);
  store_le(p + 12, paused ? 0 : kCodecTag, 4);
  // The clock time becomes whole milliseconds cut to 32 bits, so the field wraps to 0 after
  // 4294967296 ms, about 49.7 days.
  store_le(p + 20, std::uint32_t(timestamp / PMF_MSECOND), 4);
}

}  // namespace pmf::mimic
