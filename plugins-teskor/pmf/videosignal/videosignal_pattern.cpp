// The marker row of videomark and videodetect.

#include "plugins-teskor/pmf/videosignal/videosignal_pattern.h"

namespace pmf::videosignal {

namespace {

// Luma of pixel (x, y) of the frame.
struct LumaLayout {
  std::size_t offset;
  std::size_t row_stride;
  std::size_t pixel_stride;

  explicit LumaLayout(const PatternGeometry &g)
      : offset(static_cast<std::size_t>(
            pmf_video_format_get_component_offset(g.format, 0, g.width, g.height))),
        row_stride(static_cast<std::size_t>(pmf_video_format_get_row_stride(g.format, 0, g.width))),
        pixel_stride(static_cast<std::size_t>(pmf_video_format_get_pixel_stride(g.format, 0))) {}

  std::size_t at(std::size_t x, std::size_t y) const {
    // With offset 0, a row stride of 640 and a pixel stride of 2, pixel (3, 1) lies at byte 0 +
    // 640 + 6 = 646.
    return offset + y * row_stride + x * pixel_stride;
  }
};

}  // namespace

// Data markers use the same numbering, continuing from pattern_count. The caller must have checked
// that the row fits and the buffer holds the frame.
void fill_marker(const PatternGeometry &g, std::uint8_t *frame, int k, std::uint8_t value) {
  const LumaLayout layout(g);
  // Height 240, pattern height 16 and bottom offset 8 give row 216. For a row that does not fit, a
  // negative difference would become a huge index.
  const std::size_t top = static_cast<std::size_t>(g.height - g.pattern_height - g.bottom_offset);
  const std::size_t left =
      static_cast<std::size_t>(g.left_offset) + static_cast<std::size_t>(k) * g.pattern_width;
  for (int i = 0; i < g.pattern_height; i++) {
    for (int j = 0; j < g.pattern_width; j++)
      frame[layout.at(left + j, top + i)] = value;
  }
}

// Averages the luma over the same rectangle that fill_marker paints, so the two position formulas
// must stay equal.
double marker_brightness(const PatternGeometry &g, const std::uint8_t *frame, int k) {
  const LumaLayout layout(g);
  const std::size_t top = static_cast<std::size_t>(g.height - g.pattern_height - g.bottom_offset);
  const std::size_t left =
      static_cast<std::size_t>(g.left_offset) + static_cast<std::size_t>(k) * g.pattern_width;
  std::uint64_t sum = 0;
  for (int i = 0; i < g.pattern_height; i++) {
    for (int j = 0; j < g.pattern_width; j++)
      sum += frame[layout.at(left + j, top + i)];
  }
  // Dividing by the sum of an all-white marker gives 0.0 for black and 1.0 for white.
  return static_cast<double>(sum) /
         (static_cast<double>(g.pattern_width) * 255.0 * static_cast<double>(g.pattern_height));
}

}  // namespace pmf::videosignal
