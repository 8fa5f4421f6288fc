// The identification header of a Theora stream.
#include "plugins-vellam/ext/theora/theoraheader.h"

#include <pmf/base/pmfbytecursor.h>

#include <cstring>

namespace pmf::theora {

namespace {

constexpr std::uint8_t kIdentification[] = {0x80, 't', 'h', 'e', 'o', 'r', 'a'};
// The bytes of the header up to its last field.
constexpr std::size_t kIdentificationSize = 42;

}  // namespace

bool parse_identification(const std::uint8_t *data, std::size_t size, Identification *out) {
  if (size < kIdentificationSize || std::memcmp(data, kIdentification, sizeof kIdentification))
    return false;
  pmf::ByteCursor cursor(data + sizeof kIdentification, size - sizeof kIdentification);
  Identification id;
  id.version_major = cursor.u8();
  id.version_minor = cursor.u8();
  id.version_subminor = cursor.u8();
  cursor.u16_be();  // the coded frame's width in macro blocks
  cursor.u16_be();  // and height
  id.width = int(cursor.u24_be());
  id.height = int(cursor.u24_be());
  cursor.u8();  // picture region offsets
  cursor.u8();
  id.fps_n = int(cursor.u32_be() & 0x7FFFFFFF);
  id.fps_d = int(cursor.u32_be() & 0x7FFFFFFF);
  id.par_n = int(cursor.u24_be());
  id.par_d = int(cursor.u24_be());
  cursor.u8();                                 // colour space
  cursor.u24_be();                             // nominal bit rate
  const std::uint16_t last = cursor.u16_be();  // quality (6), granule shift (5), pixel format (2)
  id.granule_shift = (last >> 5) & 0x1F;
  if (!cursor.ok() || id.version_major != 3 || id.fps_n == 0 || id.fps_d == 0)
    return false;
  *out = id;
  return true;
}

}  // namespace pmf::theora
