// Reads pixels back out of raw-video frames of every format, written from the formats'
// definitions, to check what the video test source wrote.
#pragma once

#include <pmf/video/video.h>

#include <array>
#include <iterator>

namespace pmf::videotestsrc::test {

// The components of one pixel on an 8-bit scale: Y, U, V, alpha for YUV formats; R, G, B,
// alpha for RGB ones (the palette entry for the paletted one); the level in [0] for gray
// formats. Components a format lacks are -1.
using Pixel = std::array<int, 4>;

struct FormatName {
  PmfVideoFormat format;
  const char *name;
};
// Every format of the library, with its name for test case names.
inline constexpr FormatName kFormats[] = {
    {PMF_VIDEO_FORMAT_I420, "I420"},
    {PMF_VIDEO_FORMAT_YV12, "YV12"},
    {PMF_VIDEO_FORMAT_YUY2, "YUY2"},
    {PMF_VIDEO_FORMAT_UYVY, "UYVY"},
    {PMF_VIDEO_FORMAT_AYUV, "AYUV"},
    {PMF_VIDEO_FORMAT_RGBx, "RGBx"},
    {PMF_VIDEO_FORMAT_BGRx, "BGRx"},
    {PMF_VIDEO_FORMAT_xRGB, "xRGB"},
    {PMF_VIDEO_FORMAT_xBGR, "xBGR"},
    {PMF_VIDEO_FORMAT_RGBA, "RGBA"},
    {PMF_VIDEO_FORMAT_BGRA, "BGRA"},
    {PMF_VIDEO_FORMAT_ARGB, "ARGB"},
    {PMF_VIDEO_FORMAT_ABGR, "ABGR"},
    {PMF_VIDEO_FORMAT_RGB, "RGB"},
    {PMF_VIDEO_FORMAT_BGR, "BGR"},
    {PMF_VIDEO_FORMAT_Y41B, "Y41B"},
    {PMF_VIDEO_FORMAT_Y42B, "Y42B"},
    {PMF_VIDEO_FORMAT_YVYU, "YVYU"},
    {PMF_VIDEO_FORMAT_Y444, "Y444"},
    {PMF_VIDEO_FORMAT_v210, "v210"},
    {PMF_VIDEO_FORMAT_v216, "v216"},
    {PMF_VIDEO_FORMAT_NV12, "NV12"},
    {PMF_VIDEO_FORMAT_NV21, "NV21"},
    {PMF_VIDEO_FORMAT_GRAY8, "GRAY8"},
    {PMF_VIDEO_FORMAT_GRAY16_BE, "GRAY16_BE"},
    {PMF_VIDEO_FORMAT_GRAY16_LE, "GRAY16_LE"},
    {PMF_VIDEO_FORMAT_v308, "v308"},
    {PMF_VIDEO_FORMAT_Y800, "Y800"},
    {PMF_VIDEO_FORMAT_Y16, "Y16"},
    {PMF_VIDEO_FORMAT_RGB16, "RGB16"},
    {PMF_VIDEO_FORMAT_BGR16, "BGR16"},
    {PMF_VIDEO_FORMAT_RGB15, "RGB15"},
    {PMF_VIDEO_FORMAT_BGR15, "BGR15"},
    {PMF_VIDEO_FORMAT_UYVP, "UYVP"},
    {PMF_VIDEO_FORMAT_A420, "A420"},
    {PMF_VIDEO_FORMAT_RGB8_PALETTED, "RGB8_PALETTED"},
    {PMF_VIDEO_FORMAT_YUV9, "YUV9"},
    {PMF_VIDEO_FORMAT_YVU9, "YVU9"},
    {PMF_VIDEO_FORMAT_IYU1, "IYU1"},
    {PMF_VIDEO_FORMAT_ARGB64, "ARGB64"},
    {PMF_VIDEO_FORMAT_AYUV64, "AYUV64"},
    {PMF_VIDEO_FORMAT_r210, "r210"},
};
static_assert(std::size(kFormats) == PMF_VIDEO_FORMAT_r210, "every format of the library");

// Pixel (|x|, |y|) of |frame|, a frame of the fixed raw-video |caps|.
Pixel read_pixel(const PmfCaps *caps, const guint8 *frame, int x, int y);

}  // namespace pmf::videotestsrc::test
