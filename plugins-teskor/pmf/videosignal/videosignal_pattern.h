// The marker row that videomark paints and videodetect reads: its geometry, whether it fits a
// picture, and filling and measuring one marker rectangle in the luma of a frame of any of the
// elements' formats (planar or packed, through the format description of component 0).
#pragma once

#include <pmf/video/video.h>

#include <cstdint>

namespace pmf::videosignal {

struct PatternGeometry {
  PmfVideoFormat format = PMF_VIDEO_FORMAT_UNKNOWN;
  int width = 0;  // of the picture
  int height = 0;
  int pattern_width = 4;
  int pattern_height = 16;
  int pattern_count = 4;
  int pattern_data_count = 5;
  int left_offset = 0;
  int bottom_offset = 0;

  // The picture size the row needs, in 64 bits so that large properties cannot wrap.
  std::int64_t needed_width() const {
    return static_cast<std::int64_t>(pattern_width) *
               (static_cast<std::int64_t>(pattern_count) + pattern_data_count) +
           left_offset;
  }
  std::int64_t needed_height() const {
    return static_cast<std::int64_t>(pattern_height) + bottom_offset;
  }
  bool fits() const { return needed_width() <= width && needed_height() <= height; }
};

// The element templates' caps.
#define PMF_VIDEOSIGNAL_PATTERN_CAPS                                                          \
  "video/x-raw-yuv, format = (fourcc) { I420, YV12, Y41B, Y42B, Y444, YUY2, UYVY, AYUV, "     \
  "YVYU }, width = (int) [ 1, max ], height = (int) [ 1, max ], framerate = (fraction) [ 0, " \
  "max ]"

// Fills marker |k| (pattern markers first, then data markers) of |frame| with luma |value|.
// The row must fit.
void fill_marker(const PatternGeometry &g, std::uint8_t *frame, int k, std::uint8_t value);
// The mean luma of marker |k| over 255, 0.0 to 1.0. The row must fit.
double marker_brightness(const PatternGeometry &g, const std::uint8_t *frame, int k);

}  // namespace pmf::videosignal
