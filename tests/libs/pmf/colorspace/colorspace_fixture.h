// Helpers of the converter's tests: converters held by unique_ptr, frames of exactly a
// format's size (so the sanitizers see any access past them), and the formats the converter
// unpacks and packs.
#pragma once

#include <pmf/colorspace/colorspace_private.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace pmf::colorspace::test {

struct ConvertDeleter {
  void operator()(ColorspaceConvert *convert) const { colorspace_convert_free(convert); }
};
using ConvertPtr = std::unique_ptr<ColorspaceConvert, ConvertDeleter>;

// The spec a format's caps give without a "color-matrix" field.
inline ColorSpaceColorSpec default_spec(PmfVideoFormat format) {
  if (pmf_video_format_is_rgb(format))
    return COLOR_SPEC_RGB;
  if (pmf_video_format_is_yuv(format))
    return COLOR_SPEC_YUV_BT470_6;
  return COLOR_SPEC_GRAY;
}

inline ConvertPtr make_convert(PmfVideoFormat to, PmfVideoFormat from, int width, int height) {
  return ConvertPtr(
      colorspace_convert_new(to, default_spec(to), from, default_spec(from), width, height));
}

// A frame of |format|: exactly as many bytes as the format's frame size.
inline std::vector<std::uint8_t> make_frame(PmfVideoFormat format, int width, int height,
                                            std::uint8_t fill = 0) {
  return std::vector<std::uint8_t>(
      static_cast<std::size_t>(pmf_video_format_get_size(format, width, height)), fill);
}

inline void fill_random(std::vector<std::uint8_t> &frame, unsigned seed) {
  std::mt19937 random(seed);
  for (std::uint8_t &byte : frame)
    byte = static_cast<std::uint8_t>(random());
}

// Every format with line routines.
inline constexpr PmfVideoFormat kLineFormats[] = {
    PMF_VIDEO_FORMAT_I420,   PMF_VIDEO_FORMAT_YV12,      PMF_VIDEO_FORMAT_YUY2,
    PMF_VIDEO_FORMAT_UYVY,   PMF_VIDEO_FORMAT_AYUV,      PMF_VIDEO_FORMAT_RGBx,
    PMF_VIDEO_FORMAT_BGRx,   PMF_VIDEO_FORMAT_xRGB,      PMF_VIDEO_FORMAT_xBGR,
    PMF_VIDEO_FORMAT_RGBA,   PMF_VIDEO_FORMAT_BGRA,      PMF_VIDEO_FORMAT_ARGB,
    PMF_VIDEO_FORMAT_ABGR,   PMF_VIDEO_FORMAT_RGB,       PMF_VIDEO_FORMAT_BGR,
    PMF_VIDEO_FORMAT_Y41B,   PMF_VIDEO_FORMAT_Y42B,      PMF_VIDEO_FORMAT_YVYU,
    PMF_VIDEO_FORMAT_Y444,   PMF_VIDEO_FORMAT_NV12,      PMF_VIDEO_FORMAT_NV21,
    PMF_VIDEO_FORMAT_v308,   PMF_VIDEO_FORMAT_Y800,      PMF_VIDEO_FORMAT_Y16,
    PMF_VIDEO_FORMAT_RGB16,  PMF_VIDEO_FORMAT_BGR16,     PMF_VIDEO_FORMAT_RGB15,
    PMF_VIDEO_FORMAT_BGR15,  PMF_VIDEO_FORMAT_A420,      PMF_VIDEO_FORMAT_RGB8_PALETTED,
    PMF_VIDEO_FORMAT_YUV9,   PMF_VIDEO_FORMAT_YVU9,      PMF_VIDEO_FORMAT_IYU1,
    PMF_VIDEO_FORMAT_v210,   PMF_VIDEO_FORMAT_v216,      PMF_VIDEO_FORMAT_UYVP,
    PMF_VIDEO_FORMAT_ARGB64, PMF_VIDEO_FORMAT_AYUV64,    PMF_VIDEO_FORMAT_r210,
    PMF_VIDEO_FORMAT_GRAY8,  PMF_VIDEO_FORMAT_GRAY16_BE, PMF_VIDEO_FORMAT_GRAY16_LE,
};

inline std::string format_name(PmfVideoFormat format) {
  static const char *const kNames[] = {
      "UNKNOWN", "I420",      "YV12",      "YUY2", "UYVY",          "AYUV", "RGBx",  "BGRx",
      "xRGB",    "xBGR",      "RGBA",      "BGRA", "ARGB",          "ABGR", "RGB",   "BGR",
      "Y41B",    "Y42B",      "YVYU",      "Y444", "v210",          "v216", "NV12",  "NV21",
      "GRAY8",   "GRAY16_BE", "GRAY16_LE", "v308", "Y800",          "Y16",  "RGB16", "BGR16",
      "RGB15",   "BGR15",     "UYVP",      "A420", "RGB8_PALETTED", "YUV9", "YVU9",  "IYU1",
      "ARGB64",  "AYUV64",    "r210"};
  return kNames[format];
}

// The format with the same kind of spec as |format| whose layout is the working line's.
inline PmfVideoFormat working_format(PmfVideoFormat format) {
  return pmf_video_format_is_rgb(format) ? PMF_VIDEO_FORMAT_ARGB : PMF_VIDEO_FORMAT_AYUV;
}

// The working lines of a frame of |format|, read back through a converter into its
// working_format (|palette|: the frame's palette, or NULL).
inline std::vector<std::uint8_t> read_back(PmfVideoFormat format,
                                           const std::vector<std::uint8_t> &frame, int width,
                                           int height, const guint32 *palette) {
  const PmfVideoFormat working = working_format(format);
  // Gray reads back as the JPEG spec's luma, which is its own (Y800 and Y16 are YUV).
  auto convert = pmf_video_format_is_gray(format) && !pmf_video_format_is_yuv(format)
                     ? ConvertPtr(colorspace_convert_new(working, COLOR_SPEC_YUV_JPEG, format,
                                                         COLOR_SPEC_GRAY, width, height))
                     : make_convert(working, format, width, height);
  if (palette)
    colorspace_convert_set_palette(convert.get(), palette);
  std::vector<std::uint8_t> out = make_frame(working, width, height);
  colorspace_convert_convert(convert.get(), out.data(), frame.data());
  return out;
}

}  // namespace pmf::colorspace::test
