// Pixels out of frames: whole-byte samples where the raw-video library places them, and the
// bit-packed formats (16-bit RGB, r210, v210, UYVP, IYU1) and the palette decoded by hand.

#include "tests/plugins-vellam/pmf/videotestsrc/frame_reader.h"

#include <pmf/cxx/ref.h>

#include <bit>
#include <cmath>
#include <cstdint>

namespace pmf::videotestsrc::test {
namespace {

// Assembles the word byte by byte, so the result does not depend on the host's byte order. The top
// byte is cast first because shifting a value of 128 or more by 24 would not fit in an int.
std::uint32_t le32(const guint8 *p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The mask lets callers pass a word shifted right with other fields still above the wanted one.
// Dropping two bits brings the level to 8 bits: 940 becomes 235.
int from10(std::uint32_t value) {
  return static_cast<int>((value & 0x3ff) >> 2);
}

// Asks the library how many samples a 64-pixel side gets: 32 samples mean a factor of 2, 16 a
// factor of 4.
int subsampling(PmfVideoFormat format, int component, bool down) {
  const int samples = down ? pmf_video_format_get_component_height(format, component, 64)
                           : pmf_video_format_get_component_width(format, component, 64);
  return 64 / samples;
}

// A field that the lookup does not fill in reads as 0.
int caps_int(const PmfCaps *caps, const char *field) {
  gint value = 0;
  pmf_structure_get_int(pmf_caps_get_structure(caps, 0), field, &value);
  return value;
}

// Six pixels share 16 bytes, as four little-endian words of three 10-bit fields. For x = 8 the
// group starts at byte 16 and k is 2, so luma comes from the top field of w[1] and chroma from
// pair 1.
Pixel read_v210(const guint8 *row, int x) {
  const guint8 *group = row + (x / 6) * 16;
  std::uint32_t w[4];
  for (int i = 0; i < 4; ++i)
    w[i] = le32(group + 4 * i);
  // Luma of pixels 0..5 and the chroma pairs (U, V) of pixels 0-1, 2-3, 4-5.
  const std::uint32_t luma[6] = {w[0] >> 10, w[1], w[1] >> 20, w[2] >> 10, w[3], w[3] >> 20};
  const std::uint32_t u[3] = {w[0], w[1] >> 10, w[2] >> 20};
  const std::uint32_t v[3] = {w[0] >> 20, w[2], w[3] >> 10};
  const int k = x % 6;
  return {from10(luma[k]), from10(u[k / 2]), from10(v[k / 2]), -1};
}

// Two pixels share 40 bits, most significant first: U, the even pixel's Y, V, the odd pixel's Y.
// Narrowing to 32 bits is harmless, since from10 keeps just the low ten.
Pixel read_uyvp(const guint8 *row, int x) {
  const guint8 *pair = row + (x / 2) * 5;
  std::uint64_t bits = 0;
  for (int i = 0; i < 5; ++i)
    bits = bits << 8 | pair[i];
  const auto y = static_cast<std::uint32_t>(x % 2 ? bits : bits >> 20);
  return {from10(y), from10(static_cast<std::uint32_t>(bits >> 30)),
          from10(static_cast<std::uint32_t>(bits >> 10)), -1};
}

// Four pixels share six bytes, with U at byte 0, V at byte 3 and luma in between. Pixel 6 takes
// its luma from byte 4 of the second group.
Pixel read_iyu1(const guint8 *row, int x) {
  const guint8 *group = row + (x / 4) * 6;
  constexpr int kLuma[4] = {1, 2, 4, 5};
  return {group[kLuma[x % 4]], group[0], group[3], -1};
}

// 16-bit RGB and r210: one word per pixel, the components where the caps' masks say.
Pixel read_word(const PmfCaps *caps, PmfVideoFormat format, const guint8 *row, int x) {
  const int bytes = pmf_video_format_get_pixel_stride(format, 0);
  const bool big_endian = caps_int(caps, "endianness") == G_BIG_ENDIAN;
  std::uint32_t word = 0;
  for (int i = 0; i < bytes; ++i) {
    // The shift puts the first byte in memory at the top for big-endian caps and at the bottom
    // otherwise.
    const int byte = big_endian ? bytes - 1 - i : i;
    word |= std::uint32_t{row[x * bytes + i]} << (8 * byte);
  }
  Pixel pixel{-1, -1, -1, -1};
  const char *masks[3] = {"red_mask", "green_mask", "blue_mask"};
  for (int c = 0; c < 3; ++c) {
    const auto mask = static_cast<std::uint32_t>(caps_int(caps, masks[c]));
    const int bits = std::popcount(mask);
    // With mask 0x7e0, a word of 0x400 gives 32 in a 6-bit field, which scales to 130.
    const std::uint32_t value = (word & mask) >> std::countr_zero(mask);
    // Deeper fields drop their low bits, shallower ones scale up to 255.
    pixel[c] = bits >= 8 ? static_cast<int>(value >> (bits - 8))
                         : static_cast<int>(std::lround(value * 255.0 / ((1u << bits) - 1)));
  }
  return pixel;
}

// Caps without a palette give -1 in every component, which no real entry can.
Pixel read_palette(const PmfCaps *caps, const guint8 *row, int x) {
  MiniObjectRef<PmfBuffer> palette(kAdopt, pmf_video_parse_caps_palette(caps));
  if (!palette)
    return {-1, -1, -1, -1};
  const guint32 entry = reinterpret_cast<const guint32 *>(PMF_BUFFER_DATA(palette.get()))[row[x]];
  return {static_cast<int>(entry >> 16 & 0xff), static_cast<int>(entry >> 8 & 0xff),
          static_cast<int>(entry & 0xff), static_cast<int>(entry >> 24)};
}

}  // namespace

Pixel read_pixel(const PmfCaps *caps, const guint8 *frame, int x, int y) {
  PmfVideoFormat format;
  int width, height;
  if (!pmf_video_format_parse_caps(caps, &format, &width, &height))
    return {-1, -1, -1, -1};
  // Used by the packed readers below; the general path works out a row for each component.
  const guint8 *row =
      frame + static_cast<gsize>(y) * pmf_video_format_get_row_stride(format, 0, width);
  switch (format) {
    case PMF_VIDEO_FORMAT_v210:
      return read_v210(row, x);
    case PMF_VIDEO_FORMAT_UYVP:
      return read_uyvp(row, x);
    case PMF_VIDEO_FORMAT_IYU1:
      return read_iyu1(row, x);
    case PMF_VIDEO_FORMAT_RGB8_PALETTED:
      return read_palette(caps, row, x);
    case PMF_VIDEO_FORMAT_RGB16:
    case PMF_VIDEO_FORMAT_BGR16:
    case PMF_VIDEO_FORMAT_RGB15:
    case PMF_VIDEO_FORMAT_BGR15:
    case PMF_VIDEO_FORMAT_r210:
      return read_word(caps, format, row, x);
    default:
      break;
  }
  Pixel pixel{-1, -1, -1, -1};
  for (int c = 0; c < 4; ++c) {
    // Absent components keep their -1, which callers use to tell them from a level of 0.
    if (pmf_video_format_get_component_depth(format, c) == 0)
      continue;
    // Integer division makes neighbouring pixels share a chroma sample: with 2 x 2 subsampling,
    // pixel (5, 3) reads column 2 of chroma row 1.
    const guint8 *sample = frame + pmf_video_format_get_component_offset(format, c, width, height) +
                           static_cast<gsize>(y / subsampling(format, c, true)) *
                               pmf_video_format_get_row_stride(format, c, width) +
                           static_cast<gsize>(x / subsampling(format, c, false)) *
                               pmf_video_format_get_pixel_stride(format, c);
    if (pmf_video_format_get_component_depth(format, c) == 8) {
      pixel[c] = sample[0];
      continue;
    }
    // A 16-bit sample of an 8-bit level v is v x 257: both bytes hold v, in either byte
    // order. Anything else reads as -2.
    pixel[c] = sample[0] == sample[1] ? sample[0] : -2;
  }
  return pixel;
}

}  // namespace pmf::videotestsrc::test
