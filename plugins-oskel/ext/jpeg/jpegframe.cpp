// JPEG images found in a byte stream.
#include "plugins-oskel/ext/jpeg/jpegframe.h"

namespace pmf::jpeg {

namespace {

constexpr guint8 kSoi = 0xD8, kEoi = 0xD9, kSos = 0xDA, kTem = 0x01;

bool is_restart(guint8 marker) {
  return marker >= 0xD0 && marker <= 0xD7;
}

}  // namespace

std::size_t find_image_start(const guint8 *data, std::size_t size) {
  for (std::size_t i = 0; i + 1 < size; i++) {
    if (data[i] == 0xFF && data[i + 1] == kSoi)
      return i;
  }
  return size > 0 ? size - 1 : 0;
}

ImageExtent scan_image(const guint8 *data, std::size_t size) {
  std::size_t pos = 2;  // after SOI
  for (;;) {
    if (pos >= size)
      return {ImageScan::kIncomplete, 0};
    if (data[pos] != 0xFF)
      return {ImageScan::kCorrupt, 0};
    // Fill bytes may come before a marker.
    while (pos + 1 < size && data[pos + 1] == 0xFF)
      pos++;
    if (pos + 1 >= size)
      return {ImageScan::kIncomplete, 0};
    const guint8 marker = data[pos + 1];
    if (marker == kEoi)
      return {ImageScan::kComplete, pos + 2};
    if (marker == kSoi || marker == 0x00)
      return {ImageScan::kCorrupt, 0};
    if (is_restart(marker) || marker == kTem) {
      pos += 2;
      continue;
    }
    if (pos + 4 > size)
      return {ImageScan::kIncomplete, 0};
    const std::size_t length = std::size_t(data[pos + 2]) << 8 | data[pos + 3];
    if (length < 2)
      return {ImageScan::kCorrupt, 0};
    pos += 2 + length;
    if (marker != kSos)
      continue;
    // Entropy-coded data runs to the next marker that is neither a stuffed zero nor a restart.
    for (;;) {
      if (pos + 1 >= size)
        return {ImageScan::kIncomplete, 0};
      if (data[pos] == 0xFF && data[pos + 1] != 0x00 && !is_restart(data[pos + 1]) &&
          data[pos + 1] != 0xFF)
        break;
      pos++;
    }
  }
}

}  // namespace pmf::jpeg
