// The table of raw-video formats: how each one is laid out in memory and how caps describe it.
#pragma once

#include <pmf/video/video.h>

#include <array>
#include <cstdint>

namespace pmf::video {

// The media type of a format's caps.
enum class MediaType : std::uint8_t { Yuv, Rgb, Gray };

// What kind of picture a format holds.
enum Kind : std::uint8_t {
  kYuv = 1 << 0,
  kRgb = 1 << 1,
  kGray = 1 << 2,
  kAlpha = 1 << 3,
};

// One plane: rows of whole groups of pixels. A row holds ceil(width / group_pixels) groups of
// group_bytes bytes, rounded up to a multiple of 4 bytes. The plane has
// round_up(height, row_align) / vsub rows.
struct Plane {
  std::uint8_t group_pixels;
  std::uint8_t group_bytes;
  std::uint8_t row_align;
  std::uint8_t vsub;
};

// One component: where its first sample lies in its plane, how far apart its samples are
// (0 when they are not at regular byte positions), its subsampling and depth in bits.
struct Component {
  std::int8_t plane;  // -1: the format has no such component
  std::uint8_t offset;
  std::uint8_t pixel_stride;
  std::uint8_t hsub;
  std::uint8_t vsub;
  std::uint8_t depth;
};

inline constexpr Component kNone{-1, 0, 0, 1, 1, 0};

// The caps fields of an RGB or gray format (endianness 0: the caps carry none).
struct PixelCaps {
  int bpp;
  int depth;
  int endianness;
  std::uint32_t red_mask;
  std::uint32_t green_mask;
  std::uint32_t blue_mask;
  std::uint32_t alpha_mask;
};

struct FormatInfo {
  PmfVideoFormat format;
  std::uint8_t kind;
  MediaType media_type;
  std::uint32_t fourcc;  // YUV caps
  PixelCaps pixel;       // RGB and gray caps
  std::uint8_t n_planes;
  std::array<Plane, 4> planes;
  std::array<Component, 4> components;
};

// The row of |format|, or nullptr for PMF_VIDEO_FORMAT_UNKNOWN and values outside the
// enumeration.
const FormatInfo *find_format(PmfVideoFormat format);

// The format whose caps carry |pixel| under |media_type| (RGB or gray), or UNKNOWN. A format
// without alpha ignores the alpha mask.
PmfVideoFormat find_pixel_format(MediaType media_type, const PixelCaps &pixel);

// Layout of the planes of a frame |width| x |height|: bytes from one row to the next, rows,
// and where plane |plane| starts.
gint64 ceil_div(gint64 value, gint64 divisor);
gint64 plane_stride(const Plane &plane, gint64 width);
gint64 plane_rows(const Plane &plane, gint64 height);
gint64 plane_offset(const FormatInfo &info, int plane, gint64 width, gint64 height);

}  // namespace pmf::video
