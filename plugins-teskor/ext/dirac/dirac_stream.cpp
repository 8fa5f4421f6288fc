/*
 * Converts between the picture and stream layouts the encoder element needs, as functions without
 * shared state. On the input side, already_packed tells whether a frame can go to the encoder as
 * it lies, and packed_planes makes a repacked copy when it cannot. On the output side,
 * stream_header builds the header that goes into the caps from the first coded unit, and
 * granulepos packs a frame's timing into the 64-bit value put on its buffer. Failure is reported
 * by an empty vector.
 */
#include "plugins-teskor/ext/dirac/dirac_stream.h"

#include <cstring>

namespace pmf::dirac {

namespace {

// The prefix (4 bytes), the parse code (1), the next-unit offset (4) and the previous-unit offset
// (4).
constexpr int kParseInfoSize = 13;

std::uint32_t be32(const std::uint8_t *p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

void put_be32(std::uint8_t *p, std::uint32_t v) {
  p[0] = std::uint8_t(v >> 24);
  p[1] = std::uint8_t(v >> 16);
  p[2] = std::uint8_t(v >> 8);
  p[3] = std::uint8_t(v);
}

// Byte offsets of Y, U and V in one 4-byte group of a packed format, and the pixels a group
// holds.
struct PackedLayout {
  PmfVideoFormat format;
  int y0, y1, u, v, pixels;
};
// A group holds two pixels sharing one U and V, except in AYUV, where it is a single pixel and y1
// goes unused.
constexpr PackedLayout kPacked[] = {
    {PMF_VIDEO_FORMAT_YUY2, 0, 2, 1, 3, 2},
    {PMF_VIDEO_FORMAT_UYVY, 1, 3, 0, 2, 2},
    {PMF_VIDEO_FORMAT_AYUV, 1, 1, 2, 3, 1},
};

}  // namespace

// Compares the library's strides and plane offsets with tight ones, since padding after a row or a
// plane would shift what the encoder reads. Formats other than I420 go through packed_planes.
bool already_packed(PmfVideoFormat format, int width, int height) {
  if (format != PMF_VIDEO_FORMAT_I420)
    return false;
  for (int c = 0; c < 3; ++c) {
    const int cw = pmf_video_format_get_component_width(format, c, width);
    if (pmf_video_format_get_row_stride(format, c, width) != cw)
      return false;
  }
  const int cw = (width + 1) / 2, ch = (height + 1) / 2;
  return pmf_video_format_get_component_offset(format, 1, width, height) == width * height &&
         pmf_video_format_get_component_offset(format, 2, width, height) ==
             width * height + cw * ch;
}

std::vector<std::uint8_t> packed_planes(PmfVideoFormat format, int width, int height,
                                        std::span<const std::uint8_t> frame) {
  if (width <= 0 || height <= 0 ||
      frame.size() < std::size_t(pmf_video_format_get_size(format, width, height)))
    return {};
  const std::size_t luma = std::size_t(width) * std::size_t(height);
  if (format == PMF_VIDEO_FORMAT_I420 || format == PMF_VIDEO_FORMAT_YV12) {
    const int cw = (width + 1) / 2, ch = (height + 1) / 2;
    std::vector<std::uint8_t> out(luma + 2 * std::size_t(cw) * std::size_t(ch));
    std::uint8_t *dst = out.data();
    // U then V, whichever order the frame keeps them in.
    const int component_order[3] = {0, 1, 2};
    for (int c : component_order) {
      const int w = c ? cw : width, h = c ? ch : height;
      const int stride = pmf_video_format_get_row_stride(format, c, width);
      const int offset = pmf_video_format_get_component_offset(format, c, width, height);
      // Copying row by row leaves out the stride's padding, and dst runs on from one plane into
      // the next: 5 x 3 gives 15 + 6 + 6 = 27 bytes.
      for (int row = 0; row < h; ++row, dst += w)
        std::memcpy(dst, frame.data() + offset + std::size_t(row) * stride, std::size_t(w));
    }
    return out;
  }
  for (const PackedLayout &layout : kPacked) {
    if (layout.format != format)
      continue;
    const int cw = layout.pixels == 2 ? (width + 1) / 2 : width;
    const std::size_t chroma = std::size_t(cw) * std::size_t(height);
    std::vector<std::uint8_t> out(luma + 2 * chroma);
    const int stride = pmf_video_format_get_row_stride(format, 0, width);
    for (int row = 0; row < height; ++row) {
      const std::uint8_t *src = frame.data() + std::size_t(row) * stride;
      std::uint8_t *y = out.data() + std::size_t(row) * width;
      std::uint8_t *u = out.data() + luma + std::size_t(row) * cw;
      std::uint8_t *v = u + chroma;
      for (int x = 0; x < cw; ++x, src += 4) {
        const int px = x * layout.pixels;
        y[px] = src[layout.y0];
        // With an odd width the last group's second luma sample lies outside the picture: at width
        // 5 the third group has px 4, and writing px 5 would land in the next row or the U plane.
        if (layout.pixels == 2 && px + 1 < width)
          y[px + 1] = src[layout.y1];
        u[x] = src[layout.u];
        v[x] = src[layout.v];
      }
    }
    return out;
  }
  return {};
}

std::vector<std::uint8_t> stream_header(std::span<const std::uint8_t> first) {
  // Data too short to hold a whole parse info counts as length 0 and is therefore kept entire.
  std::uint32_t length = first.size() >= kParseInfoSize ? be32(first.data() + 5) : 0;
  // A last unit (next-parse offset 0) or one running past the data ends with the data.
  if (length == 0 || length > first.size())
    length = std::uint32_t(first.size());
  std::vector<std::uint8_t> out(length + kParseInfoSize);
  if (length)
    std::memcpy(out.data(), first.data(), length);
  std::uint8_t *end = out.data() + length;
  std::memcpy(end, "BBCD", 4);
  end[4] = 0x10;
  put_be32(end + 5, 0);
  // The end unit directly follows the copied unit, so the way back is that unit's length: a
  // 17-byte unit gives a 30-byte header with 17 here.
  put_be32(end + 9, length);
  return out;
}

std::uint64_t granulepos(std::uint64_t granule_offset, int presentation_frame_number,
                         int decode_frame_number, int distance_from_sync) {
  const std::uint32_t pt =
      std::uint32_t(granule_offset) + 2u * std::uint32_t(presentation_frame_number);
  const std::uint32_t dt = std::uint32_t(granule_offset) + 2u * std::uint32_t(decode_frame_number);
  const std::uint32_t delay = pt - dt;
  const std::uint32_t dist = std::uint32_t(distance_from_sync);
  // Here pt - delay is dt again. For offset 0, presentation 5, decode 3 and distance 258, dt is 6
  // and delay 4, so high is 6 << 9 | 1 = 3073 and low is 4 << 9 | 2 = 2050. The fields stay apart
  // only while delay is below 8192 and the distance below 131072.
  const std::uint64_t high = std::uint64_t(pt - delay) << 9 | dist >> 8;
  const std::uint64_t low = std::uint64_t(delay) << 9 | (dist & 0xff);
  return high << 22 | low;
}

}  // namespace pmf::dirac
