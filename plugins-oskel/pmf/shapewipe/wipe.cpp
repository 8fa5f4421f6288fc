// The shape wipe over the alpha of packed 32-bit frames.
#include "plugins-oskel/pmf/shapewipe/wipe.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace pmf::shapewipe {

// Scaling position by 1 + border lets the ramp clear both ends: at position 0 every level weighs
// 1, at position 1 every level weighs 0. Halfway with border 0.2, level 0.5 gives (0.5 - 0.6 +
// 0.2) / 0.2 = 0.5.
double weight(double m, double position, double border) {
  if (border <= 0)
    return m > position ? 1.0 : m < position ? 0.0 : 1.0 - position;
  return std::clamp((m - position * (1 + border) + border) / border, 0.0, 1.0);
}

void wipe(PmfVideoFormat format, const std::uint8_t *frame, std::uint8_t *out, int width,
          int height, const std::uint8_t *mask, int mask_depth, double position, double border) {
  const int stride = pmf_video_format_get_row_stride(format, 0, width);
  // The alpha byte's place within a pixel depends on the format: first in ARGB, last in RGBA.
  const int alpha_at = pmf_video_format_get_component_offset(format, 3, width, height);
  const PmfVideoFormat mask_format =
      mask_depth == 16 ? (G_BYTE_ORDER == G_LITTLE_ENDIAN ? PMF_VIDEO_FORMAT_GRAY16_LE
                                                          : PMF_VIDEO_FORMAT_GRAY16_BE)
                       : PMF_VIDEO_FORMAT_GRAY8;
  const int mask_stride = pmf_video_format_get_row_stride(mask_format, 0, width);
  const double top = mask_depth == 16 ? 65535.0 : 255.0;
  // The 8-bit levels are few: their weights come from a table.
  std::vector<double> levels;
  if (mask_depth != 16) {
    levels.resize(256);
    for (int v = 0; v < 256; ++v)
      levels[v] = weight(v / top, position, border);
  }
  // Copies colours and alpha together, so the loop below only has to rescale the alpha bytes in
  // place.
  std::memcpy(out, frame, static_cast<std::size_t>(stride) * height);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t *mask_row = mask + static_cast<std::size_t>(y) * mask_stride;
    std::uint8_t *row = out + static_cast<std::size_t>(y) * stride;
    for (int x = 0; x < width; ++x) {
      double w;
      if (mask_depth == 16) {
        std::uint16_t v;
        // Copied bytewise because the caller's mask memory need not be aligned for 16-bit reads.
        std::memcpy(&v, mask_row + 2 * x, 2);
        w = weight(v / top, position, border);
      } else {
        w = levels[mask_row[x]];
      }
      std::uint8_t &alpha = row[4 * x + alpha_at];
      // A weight within 0 to 1 keeps the product within a byte: alpha 255 at weight 0.5 is 127.5,
      // rounded to 128.
      alpha = static_cast<std::uint8_t>(std::lround(alpha * w));
    }
  }
}

}  // namespace pmf::shapewipe
