// The table of the module's pixel formats and the raw-video formats they are.

#include "plugins-vellam/pmf/ffmpegcolorspace/pixfmt.h"

#include <vector>

namespace pmf::ffmpegcolorspace {

namespace {

// Translates between the module's pixel formats and the video library's formats by scanning one
// constant table from the top, in either direction. A pixel format has at most one row, but I420,
// Y42B and Y444 have two, told apart by the `jpeg` flag. The lookup by video format therefore
// needs the colour matrix as well, while the reverse lookup drops the range. The template caps
// come from the same table, so a new row also widens what the pads accept, and the order of the
// rows is the order of the caps.
struct Row {
  PixelFormat pix_fmt;
  PmfVideoFormat format;
  bool jpeg;  // the JPEG-range variant of |format|
};

constexpr Row kRows[] = {
    {PIX_FMT_YUV420P, PMF_VIDEO_FORMAT_I420, false},
    {PIX_FMT_NV12, PMF_VIDEO_FORMAT_NV12, false},
    {PIX_FMT_NV21, PMF_VIDEO_FORMAT_NV21, false},
    {PIX_FMT_YVU420P, PMF_VIDEO_FORMAT_YV12, false},
    {PIX_FMT_YUV422, PMF_VIDEO_FORMAT_YUY2, false},
    {PIX_FMT_RGB24, PMF_VIDEO_FORMAT_RGB, false},
    {PIX_FMT_BGR24, PMF_VIDEO_FORMAT_BGR, false},
    {PIX_FMT_YUV422P, PMF_VIDEO_FORMAT_Y42B, false},
    {PIX_FMT_YUV444P, PMF_VIDEO_FORMAT_Y444, false},
    {PIX_FMT_RGBA32, PMF_VIDEO_FORMAT_RGBA, false},
    {PIX_FMT_BGRA32, PMF_VIDEO_FORMAT_BGRA, false},
    {PIX_FMT_ARGB32, PMF_VIDEO_FORMAT_ARGB, false},
    {PIX_FMT_ABGR32, PMF_VIDEO_FORMAT_ABGR, false},
    {PIX_FMT_RGB32, PMF_VIDEO_FORMAT_RGBx, false},
    {PIX_FMT_xRGB32, PMF_VIDEO_FORMAT_xRGB, false},
    {PIX_FMT_BGR32, PMF_VIDEO_FORMAT_xBGR, false},
    {PIX_FMT_BGRx32, PMF_VIDEO_FORMAT_BGRx, false},
    {PIX_FMT_YUV410P, PMF_VIDEO_FORMAT_YUV9, false},
    {PIX_FMT_YVU410P, PMF_VIDEO_FORMAT_YVU9, false},
    {PIX_FMT_YUV411P, PMF_VIDEO_FORMAT_Y41B, false},
    {PIX_FMT_Y800, PMF_VIDEO_FORMAT_Y800, false},
    {PIX_FMT_Y16, PMF_VIDEO_FORMAT_Y16, false},
    {PIX_FMT_RGB565, PMF_VIDEO_FORMAT_RGB16, false},
    {PIX_FMT_RGB555, PMF_VIDEO_FORMAT_RGB15, false},
    {PIX_FMT_GRAY8, PMF_VIDEO_FORMAT_GRAY8, false},
    {PIX_FMT_GRAY16_L, PMF_VIDEO_FORMAT_GRAY16_LE, false},
    {PIX_FMT_GRAY16_B, PMF_VIDEO_FORMAT_GRAY16_BE, false},
    {PIX_FMT_PAL8, PMF_VIDEO_FORMAT_RGB8_PALETTED, false},
    {PIX_FMT_YUVJ420P, PMF_VIDEO_FORMAT_I420, true},
    {PIX_FMT_YUVJ422P, PMF_VIDEO_FORMAT_Y42B, true},
    {PIX_FMT_YUVJ444P, PMF_VIDEO_FORMAT_Y444, true},
    {PIX_FMT_UYVY422, PMF_VIDEO_FORMAT_UYVY, false},
    {PIX_FMT_YVYU422, PMF_VIDEO_FORMAT_YVYU, false},
    {PIX_FMT_UYVY411, PMF_VIDEO_FORMAT_IYU1, false},
    {PIX_FMT_V308, PMF_VIDEO_FORMAT_v308, false},
    {PIX_FMT_AYUV4444, PMF_VIDEO_FORMAT_AYUV, false},
    {PIX_FMT_YUVA420P, PMF_VIDEO_FORMAT_A420, false},
};

}  // namespace

PixelFormat pix_fmt_of(PmfVideoFormat format, const char *color_matrix) {
  const bool jpeg = color_matrix && g_str_equal(color_matrix, "jpeg");
  for (const Row &row : kRows) {
    // The flag counts just for YUV formats, so RGB with a "jpeg" matrix still matches its plain
    // row here. I420 with "jpeg" passes over the first row and gives PIX_FMT_YUVJ420P; NV12 with
    // "jpeg" finds nothing here and gets PIX_FMT_NV12 from the second loop.
    if (row.format == format && row.jpeg == (jpeg && pmf_video_format_is_yuv(format)))
      return row.pix_fmt;
  }
  // A JPEG-range format the module has no variant of is still that format.
  for (const Row &row : kRows) {
    if (row.format == format && !row.jpeg)
      return row.pix_fmt;
  }
  return PIX_FMT_NB;
}

PmfVideoFormat video_format_of(PixelFormat pix_fmt) {
  for (const Row &row : kRows) {
    // PIX_FMT_YUV420P and PIX_FMT_YUVJ420P both give I420, and PIX_FMT_NB matches no row.
    if (row.pix_fmt == pix_fmt)
      return row.format;
  }
  return PMF_VIDEO_FORMAT_UNKNOWN;
}

PmfCaps *template_caps() {
  std::vector<PmfVideoFormat> formats;
  for (const Row &row : kRows) {
    // Without this test I420, Y42B and Y444 would be listed twice; the 37 rows give 34 formats.
    if (!row.jpeg)
      formats.push_back(row.format);
  }
  return pmf_video_format_new_template_caps(formats.data(), static_cast<guint>(formats.size()));
}

}  // namespace pmf::ffmpegcolorspace
