// aasink's luma scaling.

#include "plugins-oskel/ext/aasink/aa_scale.h"

#include <algorithm>

namespace pmf::aasink {

// Resamples a luma plane by walking it with fixed-point steps. scale_luma rejects empty sizes
// before asking scale_steps, which divides by the destination size; 640 samples onto 80 give a
// step of 8 << 16.
ScaleSteps scale_steps(int src_width, int src_height, int dest_width, int dest_height) {
  return {static_cast<guint32>((static_cast<guint64>(src_width) << 16) / dest_width),
          static_cast<guint32>((static_cast<guint64>(src_height) << 16) / dest_height)};
}

void scale_luma(const guint8 *src, int src_width, int src_height, int stride, guint8 *dest,
                int dest_width, int dest_height) {
  if (dest_width <= 0 || dest_height <= 0 || src_width <= 0 || src_height <= 0)
    return;
  const ScaleSteps steps = scale_steps(src_width, src_height, dest_width, dest_height);
  guint64 ypos = 0x10000;
  int row = 0;
  for (int y = 0; y < dest_height; y++) {
    const guint8 *line = src + static_cast<gsize>(std::min(row, src_height - 1)) * stride;
    guint64 xpos = 0x10000;
    int column = 0;
    for (int x = 0; x < dest_width; x++) {
      while (xpos >= 0x10000) {
        column++;
        xpos -= 0x10000;
      }
      *dest++ = line[std::min(column, src_width - 1)];
      xpos += steps.x;
    }
    ypos += steps.y;
    // The strict comparison keeps the first image row on source row 0, while columns begin at 1: 4
    // x 4 onto 2 x 2 reads rows 0 and 2, columns 1 and 3.
    while (ypos > 0x10000) {
      ypos -= 0x10000;
      row++;
    }
  }
}

}  // namespace pmf::aasink
