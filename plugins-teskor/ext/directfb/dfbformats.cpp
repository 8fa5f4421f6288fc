// The raw-video formats of DirectFB surfaces and frames copied into them.
#include "plugins-teskor/ext/directfb/dfbformats.h"

#include <algorithm>
#include <cstring>

namespace pmf::directfb {
namespace {

constexpr bool kLittle = G_BYTE_ORDER == G_LITTLE_ENDIAN;

// DirectFB's packed RGB formats are native-endian words: in memory, little-endian machines
// see their bytes from the lowest.
constexpr FormatPair kPairs[] = {
    {DSPF_RGB32, kLittle ? PMF_VIDEO_FORMAT_BGRx : PMF_VIDEO_FORMAT_xRGB},
    {DSPF_ARGB, kLittle ? PMF_VIDEO_FORMAT_BGRA : PMF_VIDEO_FORMAT_ARGB},
    {DSPF_RGB24, kLittle ? PMF_VIDEO_FORMAT_BGR : PMF_VIDEO_FORMAT_RGB},
    {DSPF_RGB16, PMF_VIDEO_FORMAT_RGB16},
    {DSPF_RGB555, PMF_VIDEO_FORMAT_RGB15},
    {DSPF_YUY2, PMF_VIDEO_FORMAT_YUY2},
    {DSPF_UYVY, PMF_VIDEO_FORMAT_UYVY},
    {DSPF_I420, PMF_VIDEO_FORMAT_I420},
    {DSPF_YV12, PMF_VIDEO_FORMAT_YV12},
};

void copy_rows(const std::uint8_t *src, int src_stride, std::uint8_t *dst, int dst_stride,
               int bytes, int rows) {
  for (int y = 0; y < rows; ++y)
    std::memcpy(dst + static_cast<std::size_t>(y) * dst_stride,
                src + static_cast<std::size_t>(y) * src_stride, static_cast<std::size_t>(bytes));
}

}  // namespace

std::span<const FormatPair> format_pairs() {
  return kPairs;
}

PmfVideoFormat video_format_of(DFBSurfacePixelFormat format) {
  for (const FormatPair &pair : kPairs)
    if (pair.surface == format)
      return pair.video;
  return PMF_VIDEO_FORMAT_UNKNOWN;
}

void copy_frame(PmfVideoFormat format, const std::uint8_t *frame, int width, int height,
                std::uint8_t *data, int pitch) {
  if (format != PMF_VIDEO_FORMAT_I420 && format != PMF_VIDEO_FORMAT_YV12) {
    const int stride = pmf_video_format_get_row_stride(format, 0, width);
    copy_rows(frame, stride, data, pitch, std::min(stride, pitch), height);
    return;
  }
  // DirectFB's planes: Y, then the plane after it in the format's order, each chroma plane
  // of half the pitch and half the rows.
  copy_rows(frame, pmf_video_format_get_row_stride(format, 0, width), data, pitch, width, height);
  const int cwidth = pmf_video_format_get_component_width(format, 1, width);
  const int cheight = pmf_video_format_get_component_height(format, 1, height);
  std::uint8_t *plane = data + static_cast<std::size_t>(pitch) * height;
  // I420 has U, then V; YV12 V, then U: both in memory order of the frame.
  const int first = format == PMF_VIDEO_FORMAT_I420 ? 1 : 2, second = 3 - first;
  for (const int c : {first, second}) {
    copy_rows(frame + pmf_video_format_get_component_offset(format, c, width, height),
              pmf_video_format_get_row_stride(format, c, width), plane, pitch / 2, cwidth, cheight);
    plane += static_cast<std::size_t>(pitch / 2) * ((height + 1) / 2);
  }
}

}  // namespace pmf::directfb
