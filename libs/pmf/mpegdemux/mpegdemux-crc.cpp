// The section CRC-32, one table entry per byte value.
#include <pmf/mpegdemux/mpegdemux-crc.h>

#include <array>

namespace {

// Entry i is what byte i leaves in the register after eight shifts; entry 1 is the generator
// itself, its only bit leaving on the last shift.
constexpr std::array<guint32, 256> make_crc_table() {
  std::array<guint32, 256> table{};
  for (guint32 i = 0; i < 256; i++) {
    guint32 crc = i << 24;
    for (int bit = 0; bit < 8; bit++)
      crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    table[i] = crc;
  }
  return table;
}

constexpr auto kCrcTable = make_crc_table();

}  // namespace

guint32 pmf::mpegdemux::section_crc32(const guint8 *data, gsize size) {
  guint32 crc = 0xFFFFFFFFu;
  // An empty input returns the preset 0xFFFFFFFF.
  for (gsize i = 0; i < size; i++)
    crc = (crc << 8) ^ kCrcTable[((crc >> 24) ^ data[i]) & 0xFF];
  return crc;
}
