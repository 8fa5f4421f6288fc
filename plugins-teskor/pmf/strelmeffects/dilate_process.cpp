// The pixel choice of dilate: the luminance of every pixel once, then the winner among five.

#include "plugins-teskor/pmf/strelmeffects/dilate_process.h"

#include <cstring>
#include <vector>

namespace pmf::strelmeffects {

// Dilates or erodes a frame in two passes: the first stores a luminance per pixel, the second
// compares each pixel with its neighbours and copies the winner's colour. The weights add up to
// 1000 and are not divided out, so the largest luminance is 255000 and fits an int. The frames
// must not overlap, since colours are read from the input after earlier output pixels are written.
void dilate_frame(PmfVideoFormat format, int width, int height, const guint8 *in, guint8 *out,
                  bool erode) {
  const int red = pmf_video_format_get_component_offset(format, 0, width, height);
  const int green = pmf_video_format_get_component_offset(format, 1, width, height);
  const int blue = pmf_video_format_get_component_offset(format, 2, width, height);
  const std::size_t stride = std::size_t(pmf_video_format_get_row_stride(format, 0, width));
  std::vector<int> luminance(std::size_t(width) * std::size_t(height));
  for (int y = 0; y < height; ++y) {
    const guint8 *pixel = in + std::size_t(y) * stride;
    int *lum = &luminance[std::size_t(y) * std::size_t(width)];
    for (int x = 0; x < width; ++x, pixel += 4)
      lum[x] = 299 * pixel[red] + 587 * pixel[green] + 114 * pixel[blue];
  }
  // Which of two luminances wins over the one held.
  auto better = [erode](int candidate, int held) {
    // Strict comparisons let the pixel held so far win a tie: with 100 here and 150 both above and
    // to the left, the one above is kept when dilating.
    return erode ? candidate < held : candidate > held;
  };
  for (int y = 0; y < height; ++y) {
    const int *lum = &luminance[std::size_t(y) * std::size_t(width)];
    for (int x = 0; x < width; ++x) {
      int best_x = x, best_y = y, best = lum[x];
      auto consider = [&](int cx, int cy, int value) {
        if (better(value, best)) {
          best = value;
          best_x = cx;
          best_y = cy;
        }
      };
      if (y > 0)
        consider(x, y - 1, lum[x - width]);
      if (x > 0)
        consider(x - 1, y, lum[x - 1]);
      if (x + 1 < width)
        consider(x + 1, y, lum[x + 1]);
      if (y + 1 < height)
        consider(x, y + 1, lum[x + width]);
      const guint8 *own = in + std::size_t(y) * stride + std::size_t(x) * 4;
      const guint8 *chosen = in + std::size_t(best_y) * stride + std::size_t(best_x) * 4;
      guint8 *target = out + std::size_t(y) * stride + std::size_t(x) * 4;
      // Copies all four bytes first so that the one outside R, G and B stays the pixel's own,
      // wherever the format puts it.
      std::memcpy(target, own, 4);
      target[red] = chosen[red];
      target[green] = chosen[green];
      target[blue] = chosen[blue];
    }
  }
}

}  // namespace pmf::strelmeffects
