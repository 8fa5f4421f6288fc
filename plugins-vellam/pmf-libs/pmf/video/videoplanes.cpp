// Codec frames copied into this library's layout.
#include <pmf/video/videoplanes.h>

#include <cstring>

namespace {

// The planes of the planar formats (8 bits a sample); 0 for packed formats.
int planes_of(PmfVideoFormat format) {
  switch (format) {
    case PMF_VIDEO_FORMAT_GRAY8:
    case PMF_VIDEO_FORMAT_Y800:
      return 1;
    case PMF_VIDEO_FORMAT_I420:
    case PMF_VIDEO_FORMAT_YV12:
    case PMF_VIDEO_FORMAT_Y41B:
    case PMF_VIDEO_FORMAT_Y42B:
    case PMF_VIDEO_FORMAT_Y444:
    case PMF_VIDEO_FORMAT_YUV9:
    case PMF_VIDEO_FORMAT_YVU9:
      return 3;
    case PMF_VIDEO_FORMAT_A420:
      return 4;
    default:
      return 0;
  }
}

// The bytes of one row of a packed format that hold pixels.
int packed_row_bytes(PmfVideoFormat format, int width) {
  switch (format) {
    case PMF_VIDEO_FORMAT_YUY2:
    case PMF_VIDEO_FORMAT_UYVY:
    case PMF_VIDEO_FORMAT_YVYU:
      // Rounds up to whole pairs, as an odd last pixel still needs its chroma: width 5 gives 3
      // pairs, 12 bytes, where 2 bytes per pixel would stop at 10 and lose the last V of YUY2.
      return 4 * ((width + 1) / 2);
    default:
      return pmf_video_format_get_pixel_stride(format, 0) * width;
  }
}

void copy_rows(const guint8 *src, int src_stride, guint8 *dest, int dest_stride, int row_bytes,
               int rows) {
  // Row offsets are widened before multiplying, so they do not overflow an int on large frames.
  // Padding at the end of the destination rows is left as it was.
  for (int y = 0; y < rows; y++)
    memcpy(dest + std::ptrdiff_t(y) * dest_stride, src + std::ptrdiff_t(y) * src_stride,
           std::size_t(row_bytes));
}

}  // namespace

void pmf_video_format_copy_planes(PmfVideoFormat format, int width, int height,
                                  const guint8 *const planes[], const int strides[], guint8 *dest) {
  const int n = planes_of(format);
  if (n == 0) {
    copy_rows(planes[0], strides[0], dest, pmf_video_format_get_row_stride(format, 0, width),
              packed_row_bytes(format, width), height);
    return;
  }
  for (int c = 0; c < n; c++) {
    const int row_bytes = pmf_video_format_get_component_width(format, c, width);
    // Source planes are indexed by component, not by memory order: for YV12 the caller still
    // passes U in planes[1], and the component offset sends it to the third plane of dest.
    copy_rows(planes[c], strides[c],
              dest + pmf_video_format_get_component_offset(format, c, width, height),
              pmf_video_format_get_row_stride(format, c, width), row_bytes,
              pmf_video_format_get_component_height(format, c, height));
  }
}
