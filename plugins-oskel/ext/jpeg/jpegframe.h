// JPEG images found in a byte stream: where an image starts and where its EOI marker ends it,
// read from the marker segments and the entropy-coded data between them.
#pragma once

#include <glib.h>

#include <cstddef>

namespace pmf::jpeg {

// The offset of the first SOI marker (FF D8) in the |size| bytes at |data|, or |size| - 1 when
// there is none (the last byte may start one), 0 for empty data.
std::size_t find_image_start(const guint8 *data, std::size_t size);

enum class ImageScan { kComplete, kIncomplete, kCorrupt };

struct ImageExtent {
  ImageScan scan;
  std::size_t size;  // bytes of the image up to and including its EOI, when complete
};

// Reads the image that starts with the SOI marker at |data|: complete with its size, incomplete
// when the bytes end before its EOI, corrupt when a marker is expected where none is.
ImageExtent scan_image(const guint8 *data, std::size_t size);

}  // namespace pmf::jpeg
