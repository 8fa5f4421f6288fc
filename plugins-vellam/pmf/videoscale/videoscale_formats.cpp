/*
 * Maps the video library's raw formats to libswscale pixel formats and filters them by what the
 * linked libswscale can handle. Both lookups scan one static table and apply the same scalable
 * check, so a format that scale_formats lists for the pad templates is also one that
 * scale_format_for accepts in set_caps and in Scaler.
 */
#include "plugins-vellam/pmf/videoscale/videoscale_formats.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace pmf::videoscale {

namespace {

// Chooses the GRAY16 variant for Y16 at compile time.
constexpr bool kLittle = G_BYTE_ORDER == G_LITTLE_ENDIAN;

// The video library's 16-bit RGB and Y16 formats are in host byte order.
constexpr ScaleFormat kFormats[] = {
    {PMF_VIDEO_FORMAT_I420, AV_PIX_FMT_YUV420P, false},
    {PMF_VIDEO_FORMAT_YV12, AV_PIX_FMT_YUV420P, true},
    {PMF_VIDEO_FORMAT_YUY2, AV_PIX_FMT_YUYV422, false},
    {PMF_VIDEO_FORMAT_UYVY, AV_PIX_FMT_UYVY422, false},
    {PMF_VIDEO_FORMAT_RGBx, AV_PIX_FMT_RGB0, false},
    {PMF_VIDEO_FORMAT_BGRx, AV_PIX_FMT_BGR0, false},
    {PMF_VIDEO_FORMAT_xRGB, AV_PIX_FMT_0RGB, false},
    {PMF_VIDEO_FORMAT_xBGR, AV_PIX_FMT_0BGR, false},
    {PMF_VIDEO_FORMAT_RGBA, AV_PIX_FMT_RGBA, false},
    {PMF_VIDEO_FORMAT_BGRA, AV_PIX_FMT_BGRA, false},
    {PMF_VIDEO_FORMAT_ARGB, AV_PIX_FMT_ARGB, false},
    {PMF_VIDEO_FORMAT_ABGR, AV_PIX_FMT_ABGR, false},
    {PMF_VIDEO_FORMAT_RGB, AV_PIX_FMT_RGB24, false},
    {PMF_VIDEO_FORMAT_BGR, AV_PIX_FMT_BGR24, false},
    {PMF_VIDEO_FORMAT_Y41B, AV_PIX_FMT_YUV411P, false},
    {PMF_VIDEO_FORMAT_Y42B, AV_PIX_FMT_YUV422P, false},
    {PMF_VIDEO_FORMAT_YVYU, AV_PIX_FMT_YVYU422, false},
    {PMF_VIDEO_FORMAT_Y444, AV_PIX_FMT_YUV444P, false},
    {PMF_VIDEO_FORMAT_NV12, AV_PIX_FMT_NV12, false},
    {PMF_VIDEO_FORMAT_NV21, AV_PIX_FMT_NV21, false},
    {PMF_VIDEO_FORMAT_GRAY8, AV_PIX_FMT_GRAY8, false},
    {PMF_VIDEO_FORMAT_GRAY16_BE, AV_PIX_FMT_GRAY16BE, false},
    {PMF_VIDEO_FORMAT_GRAY16_LE, AV_PIX_FMT_GRAY16LE, false},
    {PMF_VIDEO_FORMAT_Y800, AV_PIX_FMT_GRAY8, false},
    {PMF_VIDEO_FORMAT_Y16, kLittle ? AV_PIX_FMT_GRAY16LE : AV_PIX_FMT_GRAY16BE, false},
    {PMF_VIDEO_FORMAT_RGB16, AV_PIX_FMT_RGB565, false},
    {PMF_VIDEO_FORMAT_BGR16, AV_PIX_FMT_BGR565, false},
    {PMF_VIDEO_FORMAT_RGB15, AV_PIX_FMT_RGB555, false},
    {PMF_VIDEO_FORMAT_BGR15, AV_PIX_FMT_BGR555, false},
    {PMF_VIDEO_FORMAT_A420, AV_PIX_FMT_YUVA420P, false},
    {PMF_VIDEO_FORMAT_YUV9, AV_PIX_FMT_YUV410P, false},
    {PMF_VIDEO_FORMAT_YVU9, AV_PIX_FMT_YUV410P, true},
};

// The element keeps the pixel format, so libswscale must both read and write it.
bool scalable(const ScaleFormat &f) {
  return sws_isSupportedInput(f.av) > 0 && sws_isSupportedOutput(f.av) > 0;
}

}  // namespace

// Null covers both a format missing from the table and one libswscale refuses. The pointer leads
// into the static table, so callers may keep it and must not free it.
const ScaleFormat *scale_format_for(PmfVideoFormat format) {
  for (const ScaleFormat &f : kFormats)
    if (f.format == format)
      return scalable(f) ? &f : nullptr;
  return nullptr;
}

// Entries the check refuses are left out; the rest keep the table's order.
std::vector<PmfVideoFormat> scale_formats() {
  std::vector<PmfVideoFormat> formats;
  for (const ScaleFormat &f : kFormats)
    if (scalable(f))
      formats.push_back(f.format);
  return formats;
}

}  // namespace pmf::videoscale
