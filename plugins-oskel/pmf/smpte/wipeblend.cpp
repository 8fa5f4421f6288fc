// The wipe of two I420 frames through a transition mask.

#include "plugins-oskel/pmf/smpte/wipeblend.h"

#include <pmf/video/video.h>

#include <algorithm>

namespace pmf::smpte {

namespace {

// Computes a wipe frame byte by byte as a weighted mean of two I420 frames. blend_i420 walks the
// three planes, finds the mask value for each sample and asks first_frame_share for the first
// frame's weight; the second frame gets the rest of 65536.
constexpr gint64 kWhole = 65536;

}  // namespace

guint32 first_frame_share(guint32 value, gint position, gint end_position, gint bpp, gint border) {
  const gint64 span = (gint64(1) << bpp) + border + 1;
  const gint64 pos = std::clamp<gint64>(position, 0, end_position);
  // The threshold sweeps from -border - 1, where every value shows the first frame whole, to
  // 2^bpp, where none shows it.
  const gint64 threshold = pos * span / end_position - border - 1;
  const gint64 above = gint64(value) - threshold;
  // A hard edge, handled apart because the ramp below divides by the border.
  if (border <= 0)
    return above > 0 ? guint32(kWhole) : 0;
  // With a border of 1000, a value 500 above the threshold gives 32768, an even mix.
  return guint32(std::clamp<gint64>(above * kWhole / border, 0, kWhole));
}

void blend_i420(const guint8 *first, const guint8 *second, guint8 *out, const PmfMask *mask,
                gint position, gint end_position, gint border) {
  for (gint c = 0; c < 3; ++c) {
    const PmfVideoFormat f = PMF_VIDEO_FORMAT_I420;
    const gint width = pmf_video_format_get_component_width(f, c, mask->width);
    const gint height = pmf_video_format_get_component_height(f, c, mask->height);
    const gsize stride = gsize(pmf_video_format_get_row_stride(f, c, mask->width));
    const gsize offset =
        gsize(pmf_video_format_get_component_offset(f, c, mask->width, mask->height));
    // Chroma planes have half the resolution, so they read every second mask value of every second
    // row.
    const gint step = c == 0 ? 1 : 2;
    for (gint y = 0; y < height; ++y) {
      const guint32 *values = mask->data + gsize(y * step) * gsize(mask->width);
      const gsize row = offset + gsize(y) * stride;
      for (gint x = 0; x < width; ++x) {
        const gint64 share =
            first_frame_share(values[x * step], position, end_position, mask->bpp, border);
        // Half of the divisor is added to round to nearest: equal shares of 100 and 201 give 151.
        out[row + gsize(x)] = guint8((share * first[row + gsize(x)] +
                                      (kWhole - share) * second[row + gsize(x)] + kWhole / 2) /
                                     kWhole);
      }
    }
  }
}

}  // namespace pmf::smpte
