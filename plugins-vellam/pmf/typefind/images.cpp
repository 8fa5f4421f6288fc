// Still images: JPEG, PNG, GIF and BMP.
#include <pmf/pmfutils.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "plugins-vellam/pmf/typefind/finders.h"

namespace pmf::typefind {

namespace {

// Segments walked looking for a frame header before giving up.
constexpr guint kMaxJpegSegments = 16;

// Start-of-frame markers: baseline, extended, progressive and lossless, Huffman or arithmetic.
bool start_of_frame(guint8 marker) {
  return marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
}

// Whether the marker segments after the start-of-image marker lead to a frame header.
bool jpeg_frame_follows(Probe &probe) {
  gint64 offset = 2;
  for (guint i = 0; i < kMaxJpegSegments; i++) {
    const guint8 *h = probe.peek(offset, 4);
    if (h == nullptr || h[0] != 0xff)
      return false;
    if (start_of_frame(h[1]))
      return true;
    guint length = PMF_READ_UINT16_BE(h + 2);
    if (length < 2)
      return false;
    offset += 2 + length;
  }
  return false;
}

}  // namespace

void find_jpeg(Probe &probe) {
  const guint8 *h = probe.peek(0, 3);
  if (h == nullptr || h[0] != 0xff || h[1] != 0xd8 || h[2] != 0xff)
    return;
  // JFIF and Exif files name themselves in their first application segment.
  bool named = magic_at(probe, 6, std::string_view("JFIF\0", 5)) ||
               magic_at(probe, 6, std::string_view("Exif\0", 5));
  suggest_caps(probe, named || jpeg_frame_follows(probe) ? kMaximum : kPossible, "image/jpeg");
}

void find_png(Probe &probe) {
  constexpr std::string_view kSignature("\x89PNG\x0d\x0a\x1a\x0a", 8);
  if (!magic_at(probe, 0, kSignature))
    return;
  // The image header chunk comes first.
  suggest_caps(probe, magic_at(probe, 12, "IHDR") ? kMaximum : kNearlyCertain, "image/png");
}

void find_gif(Probe &probe) {
  if (magic_at(probe, 0, "GIF87a") || magic_at(probe, 0, "GIF89a"))
    suggest_caps(probe, kMaximum, "image/gif");
}

void find_bmp(Probe &probe) {
  // "BM", file size, four reserved zero bytes, pixel-data offset, then an information header
  // of a known size with a non-zero width, one plane and a defined bit depth.
  constexpr std::array<guint, 7> kInfoSizes{12, 40, 52, 56, 64, 108, 124};
  constexpr std::array<guint, 6> kDepths{1, 4, 8, 16, 24, 32};
  const guint8 *h = probe.peek(0, 30);
  if (h == nullptr || h[0] != 'B' || h[1] != 'M' || PMF_READ_UINT32_LE(h + 6) != 0)
    return;
  guint info_size = PMF_READ_UINT32_LE(h + 14);
  guint width, planes, depth;
  if (info_size == 12) {  // the old OS/2 header with 16-bit fields
    width = PMF_READ_UINT16_LE(h + 18);
    planes = PMF_READ_UINT16_LE(h + 22);
    depth = PMF_READ_UINT16_LE(h + 24);
  } else {
    width = PMF_READ_UINT32_LE(h + 18);
    planes = PMF_READ_UINT16_LE(h + 26);
    depth = PMF_READ_UINT16_LE(h + 28);
  }
  auto known = [](const auto &values, guint value) {
    return std::find(values.begin(), values.end(), value) != values.end();
  };
  if (known(kInfoSizes, info_size) && width != 0 && planes == 1 && known(kDepths, depth))
    suggest_caps(probe, kMaximum, "image/bmp");
}

}  // namespace pmf::typefind
