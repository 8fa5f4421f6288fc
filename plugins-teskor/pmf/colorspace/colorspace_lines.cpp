// The line table: every format's unpack and pack routines for the working lines.

#include "colorspace/colorspace_private.h"

namespace colorspace {

// Adapts a converter's 8-bit getline and putline to 16-bit working lines by way of tmpline, which
// must hold four bytes for each pixel of the width.
const LineRoutines *find_line_routines(PmfVideoFormat) { return nullptr; }

void getline16_convert(ColorspaceConvert *convert, std::uint16_t *line, const std::uint8_t *src,
                       int j) {
  convert->getline(convert, convert->tmpline.data(), src, j);
  const std::uint8_t *narrow = convert->tmpline.data();
  // The sample goes into the high byte: 0xAB becomes 0xAB00, and 255 becomes 65280.
  for (int i = 0; i < 4 * convert->width; ++i)
    line[i] = static_cast<std::uint16_t>(narrow[i] << 8);
}

void putline16_convert(ColorspaceConvert *convert, std::uint8_t *dest, const std::uint16_t *line,
                       int j) {
  std::uint8_t *narrow = convert->tmpline.data();
  // Drops the low byte without rounding, so 0x12FF becomes 0x12, while a line widened by
  // getline16_convert comes back unchanged.
  for (int i = 0; i < 4 * convert->width; ++i)
    narrow[i] = static_cast<std::uint8_t>(line[i] >> 8);
  convert->putline(convert, dest, narrow, j);
}

}  // namespace colorspace
