// Pixel by pixel and line by line ends of the fast paths' frames.

#include <pmf/colorspace/colorspace_fastpath_tail.h>

namespace {

using pmf::colorspace::dest_row;
using pmf::colorspace::src_row;

struct Sample {
  std::uint8_t a, y, u, v;
};

// Byte positions of the two lumas and the chroma in a packed 4:2:2 pair.
struct PairLayout {
  int y0, u, y1, v;
};
constexpr PairLayout kYUY2{0, 1, 2, 3};
constexpr PairLayout kUYVY{1, 0, 3, 2};

const PairLayout *pair_layout(PmfVideoFormat format) {
  switch (format) {
    case PMF_VIDEO_FORMAT_YUY2:
      return &kYUY2;
    case PMF_VIDEO_FORMAT_UYVY:
      return &kUYVY;
    default:
      return nullptr;
  }
}

// Where the chroma of pixel |x| of line |j| lies in a planar format's chroma planes.
int chroma_row(PmfVideoFormat format, int j) {
  return format == PMF_VIDEO_FORMAT_I420 ? j >> 1 : j;
}
int chroma_column(PmfVideoFormat format, int x) {
  return format == PMF_VIDEO_FORMAT_Y444 ? x : x / 2;
}

Sample read_pixel(const ColorspaceConvert *convert, const std::uint8_t *src, int x, int j) {
  const PmfVideoFormat format = convert->from_format;
  const std::uint8_t *line = src_row(convert, src, 0, j);
  if (format == PMF_VIDEO_FORMAT_AYUV) {
    const std::uint8_t *p = line + 4 * x;
    return {p[0], p[1], p[2], p[3]};
  }
  if (const PairLayout *layout = pair_layout(format)) {
    const std::uint8_t *pair = line + 4 * (x / 2);
    return {255, pair[x & 1 ? layout->y1 : layout->y0], pair[layout->u], pair[layout->v]};
  }
  const int row = chroma_row(format, j);
  const int column = chroma_column(format, x);
  return {255, line[x], src_row(convert, src, 1, row)[column],
          src_row(convert, src, 2, row)[column]};
}

// Writes pixel |x| of line |j|, which stands alone in its pair where the format pairs pixels.
void write_last_pixel(const ColorspaceConvert *convert, std::uint8_t *dest, int x, int j,
                      Sample s) {
  const PmfVideoFormat format = convert->to_format;
  std::uint8_t *line = dest_row(convert, dest, 0, j);
  if (format == PMF_VIDEO_FORMAT_AYUV) {
    std::uint8_t *p = line + 4 * x;
    p[0] = s.a;
    p[1] = s.y;
    p[2] = s.u;
    p[3] = s.v;
    return;
  }
  if (const PairLayout *layout = pair_layout(format)) {
    std::uint8_t *pair = line + 4 * (x / 2);
    pair[layout->y0] = s.y;
    pair[layout->y1] = s.y;
    pair[layout->u] = s.u;
    pair[layout->v] = s.v;
    return;
  }
  const int row = chroma_row(format, j);
  const int column = chroma_column(format, x);
  line[x] = s.y;
  dest_row(convert, dest, 1, row)[column] = s.u;
  dest_row(convert, dest, 2, row)[column] = s.v;
}

}  // namespace

namespace pmf::colorspace {

void finish_frame(ColorspaceConvert *convert, std::uint8_t *dest, const std::uint8_t *src,
                  int lines, int columns) {
  // In line order, so that the second line of a 4:2:0 pair writes its chroma last.
  for (int j = 0; j < lines; ++j) {
    for (int x = columns; x < convert->width; ++x)
      write_last_pixel(convert, dest, x, j, read_pixel(convert, src, x, j));
  }
  for (int j = lines; j < convert->height; ++j) {
    convert->getline(convert, convert->tmpline.data(), src, j);
    convert->putline(convert, dest, convert->tmpline.data(), j);
  }
}

}  // namespace pmf::colorspace
