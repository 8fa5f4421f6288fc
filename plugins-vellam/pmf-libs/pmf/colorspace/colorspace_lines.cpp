// The line table: every format's routines that unpack one line of a frame into the working
// line and pack the working line into one line of a frame. Lines are addressed through the
// converter's component offsets and row strides; 4:2:0 chroma rows are line j >> 1 and
// YUV9/YVU9 chroma rows j >> 2. Routines whose kernel works on pairs or groups of pixels
// finish a line that ends in part of a pair or group pixel by pixel, so every pixel of every
// line is converted.

#include <pmf/colorspace/colorspace_lines_deep.h>
#include <pmf/colorspace/colorspace_lines_gray.h>
#include <pmf/colorspace/colorspace_private.h>
#include <pmf/colorspace/colorspaceorc.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <span>

namespace {

using pmf::colorspace::dest_row;
using pmf::colorspace::LineRoutines;
using pmf::colorspace::src_row;
using namespace pmf::colorspace;

// One working-line pixel.
struct Pixel {
  // The member order matters: pixels are built with positional braces such as {255, y, u, v}, and
  // store and load map these members to bytes 0 to 3. Depending on the format, c1, c2 and c3 carry
  // red, green and blue or luma and the two chroma values; nothing here converts between the two.
  std::uint8_t a, c1, c2, c3;
};

// The index counts pixels, not bytes, so pixel 3 occupies bytes 12 to 15. There is no bounds
// check; the caller keeps i within the working line.
void store(std::uint8_t *line, int i, Pixel p) {
  std::uint8_t *q = line + 4 * i;
  q[0] = p.a;
  q[1] = p.c1;
  q[2] = p.c2;
  q[3] = p.c3;
}

Pixel load(const std::uint8_t *line, int i) {
  const std::uint8_t *q = line + 4 * i;
  return {q[0], q[1], q[2], q[3]};
}

// --- 32-bit packed ----------------------------------------------------------------------------

// AYUV, ARGB and xRGB have the working line's byte order.
void getline_AYUV(ColorspaceConvert *convert, std::uint8_t *line, const std::uint8_t *src, int j) {
  // All four bytes are copied unchanged, so the first byte of an xRGB pixel arrives in the working
  // line's alpha place as it stands. Only 4 * width bytes are copied, which leaves row padding
  // out.
  std::memcpy(line, src_row(convert, src, 0, j), 4 * static_cast<std::size_t>(convert->width));
}
void putline_AYUV(ColorspaceConvert *convert, std::uint8_t *dest, const std::uint8_t *line, int j) {
  std::memcpy(dest_row(convert, dest, 0, j), line, 4 * static_cast<std::size_t>(convert->width));
}

// Adapts a kernel that handles a whole line of independent pixels to the signature the table
// needs. The kernel is a template argument, so each instantiation is an ordinary function whose
// address fits a table slot. Kernels take the destination first, then the source, then a pixel
// count.
template <void (*Kernel)(guint8 *, const guint8 *, int)>
void getline_kernel(ColorspaceConvert *convert, std::uint8_t *line, const std::uint8_t *src,
                    int j) {
  Kernel(line, src_row(convert, src, 0, j), convert->width);
}
// The mirror of getline_kernel: here the frame row is the kernel's destination and the working
// line its source. Neither adapter handles a leftover pixel, so a kernel that counts in pairs
// needs getline_pairs and putline_pairs instead.
template <void (*Kernel)(guint8 *, const guint8 *, int)>
void putline_kernel(ColorspaceConvert *convert, std::uint8_t *dest, const std::uint8_t *line,
                    int j) {
  Kernel(dest_row(convert, dest, 0, j), line, convert->width);
}

constexpr auto getline_RGBA = getline_kernel<cogorc_getline_RGBA>;
constexpr auto putline_RGBA = putline_kernel<cogorc_putline_RGBA>;
constexpr auto getline_BGRA = getline_kernel<cogorc_getline_BGRA>;
constexpr auto putline_BGRA = putline_kernel<cogorc_putline_BGRA>;
constexpr auto getline_ABGR = getline_kernel<cogorc_getline_ABGR>;
constexpr auto putline_ABGR = putline_kernel<cogorc_putline_ABGR>;
constexpr auto getline_Y800 = getline_kernel<cogorc_getline_Y800>;
constexpr auto putline_Y800 = putline_kernel<cogorc_putline_Y800>;
constexpr auto getline_Y16 = getline_kernel<cogorc_getline_Y16>;
constexpr auto putline_Y16 = putline_kernel<cogorc_putline_Y16>;

// --- 24-bit packed: byte positions of C1, C2 and C3 ------------------------------------------

template <int P1, int P2, int P3>
void getline_packed24(ColorspaceConvert *convert, std::uint8_t *line, const std::uint8_t *src,
                      int j) {
  // The source has no alpha, so each unpacked pixel gets 255, fully opaque. P1, P2 and P3 say
  // where each component sits inside the 3 bytes: with <2, 1, 0> the first byte in memory becomes
  // c3 and the last becomes c1.
  const std::uint8_t *s = src_row(convert, src, 0, j);
  for (int i = 0; i < convert->width; ++i, s += 3)
    store(line, i, {255, s[P1], s[P2], s[P3]});
}
template <int P1, int P2, int P3>
void putline_packed24(ColorspaceConvert *convert, std::uint8_t *dest, const std::uint8_t *line,
                      int j) {
  // The working line's alpha is dropped here. The same template arguments must be used as for the
  // unpack, since they are now the positions written to rather than read from.
  std::uint8_t *d = dest_row(convert, dest, 0, j);
  for (int i = 0; i < convert->width; ++i, d += 3) {
    const Pixel p = load(line, i);
    d[P1] = p.c1;
    d[P2] = p.c2;
    d[P3] = p.c3;
  }
}

constexpr auto getline_RGB = getline_packed24<0, 1, 2>;
constexpr auto putline_RGB = putline_packed24<0, 1, 2>;
constexpr auto getline_BGR = getline_packed24<2, 1, 0>;
constexpr auto putline_BGR = putline_packed24<2, 1, 0>;
// Same byte positions as RGB: the template only moves bytes, so three components stored in order
// need no separate code whether they are colours or luma and chroma.
constexpr auto getline_v308 = getline_packed24<0, 1, 2>;
constexpr auto putline_v308 = putline_packed24<0, 1, 2>;

// --- 16-bit RGB words in host order: shifts of the red and blue fields, green's width -------

template <int RShift, int BShift, int GreenBits>
void getline_rgb16(ColorspaceConvert *convert, std::uint8_t *line, const std::uint8_t *src, int j) {
  const std::uint8_t *s = src_row(convert, src, 0, j);
  // Green sits at bit 5 in all the layouts used, so only its width varies: the mask is 63 for 6
  // bits and 31 for 5.
  constexpr int kGreenMask = (1 << GreenBits) - 1;
  for (int i = 0; i < convert->width; ++i) {
    std::uint16_t w;
    // memcpy reads the word without requiring the row to be 2-byte aligned and without breaking
    // the aliasing rules. The bytes are taken in the machine's own order.
    std::memcpy(&w, s + 2 * i, sizeof w);
    // Fields are shifted up to the top of the byte and the low bits stay zero, so full scale
    // unpacks to 248 for a 5-bit field and 252 for a 6-bit one, not 255.
    store(line, i,
          {255, static_cast<std::uint8_t>(((w >> RShift) & 31) << 3),
           static_cast<std::uint8_t>(((w >> 5) & kGreenMask) << (8 - GreenBits)),
           static_cast<std::uint8_t>(((w >> BShift) & 31) << 3)});
  }
}
template <int RShift, int BShift, int GreenBits>
void putline_rgb16(ColorspaceConvert *convert, std::uint8_t *dest, const std::uint8_t *line,
                   int j) {
  std::uint8_t *d = dest_row(convert, dest, 0, j);
  for (int i = 0; i < convert->width; ++i) {
    const Pixel p = load(line, i);
    // Each component is cut to its field's width, not rounded. With RGB16, (200, 100, 50) gives
    // fields 25, 25 and 6, so the word is 25 << 11 | 25 << 5 | 6 = 0xCB26, which unpacks to (200,
    // 100, 48). In the 15-bit layouts bit 15 stays zero.
    const auto w = static_cast<std::uint16_t>(
        (p.c1 >> 3) << RShift | (p.c2 >> (8 - GreenBits)) << 5 | (p.c3 >> 3) << BShift);
    std::memcpy(d + 2 * i, &w, sizeof w);
  }
}

constexpr auto getline_RGB16 = getline_rgb16<11, 0, 6>;
constexpr auto putline_RGB16 = putline_rgb16<11, 0, 6>;
constexpr auto getline_BGR16 = getline_rgb16<0, 11, 6>;
constexpr auto putline_BGR16 = putline_rgb16<0, 11, 6>;
constexpr auto getline_RGB15 = getline_rgb16<10, 0, 5>;
constexpr auto putline_RGB15 = putline_rgb16<10, 0, 5>;
constexpr auto getline_BGR15 = getline_rgb16<0, 10, 5>;
constexpr auto putline_BGR15 = putline_rgb16<0, 10, 5>;

// --- palette indices --------------------------------------------------------------------------

void getline_RGB8P(ColorspaceConvert *convert, std::uint8_t *line, const std::uint8_t *src, int j) {
  const std::uint8_t *s = src_row(convert, src, 0, j);
  // The converter's palette is dereferenced without a check, so it must be set before a paletted
  // source is unpacked. It has 256 entries, so no index byte can reach past its end.
  const std::array<std::uint32_t, 256> &palette = *convert->palette;
  for (int i = 0; i < convert->width; ++i) {
    // An entry holds alpha in its top byte, then c1, c2 and c3: 0xFF102030 unpacks to alpha 255
    // and components 16, 32 and 48. The shifts work on the value, so the result doesn't depend on
    // byte order.
    const std::uint32_t entry = palette[s[i]];
    store(line, i,
          {static_cast<std::uint8_t>(entry >> 24), static_cast<std::uint8_t>(entry >> 16),
           static_cast<std::uint8_t>(entry >> 8), static_cast<std::uint8_t>(entry)});
  }
}

// Index of the destination's fixed palette: the transparent entry for mostly transparent
// pixels, else the nearest-below level of the 6 x 6 x 6 cube.
void putline_RGB8P(ColorspaceConvert *convert, std::uint8_t *dest, const std::uint8_t *line,
                   int j) {
  std::uint8_t *d = dest_row(convert, dest, 0, j);
  for (int i = 0; i < convert->width; ++i) {
    const Pixel p = load(line, i);
    // Dividing by 47 turns 0 to 255 into a level from 0 to 5, so cube indices run from 0 to 5 * 36
    // + 5 * 6 + 5 = 215 and 216 is free for the transparent entry. For example, (100, 50, 240) has
    // levels 2, 1 and 5 and gets index 72 + 6 + 5 = 83. The destination's palette must be laid out
    // in this same order.
    d[i] = p.a < 128 ? 216
                     : static_cast<std::uint8_t>((p.c1 / 47) * 36 + (p.c2 / 47) * 6 + (p.c3 / 47));
  }
}

// --- packed 4:2:2 pairs: byte positions of Y0, U, Y1 and V in the pair's 4 bytes -------------

struct PairLayout {
  // Used only for the odd last pixel; full pairs go through the kernel, which has its own idea of
  // the byte order. The two must agree, or just the last column of odd-width frames comes out
  // wrong.
  int y0, u, y1, v;
};

template <void (*Kernel)(guint8 *, const guint8 *, int), PairLayout L>
void getline_pairs(ColorspaceConvert *convert, std::uint8_t *line, const std::uint8_t *src, int j) {
  const std::uint8_t *s = src_row(convert, src, 0, j);
  const int pairs = convert->width / 2;
  // The kernel counts pairs, not pixels. At width 5 it unpacks pixels 0 to 3 from 8 bytes, and the
  // branch below takes pixel 4 from the pair at byte 8, whose second luma is ignored.
  Kernel(line, s, pairs);
  if (convert->width & 1) {
    const std::uint8_t *pair = s + 4 * pairs;
    store(line, 2 * pairs, {255, pair[L.y0], pair[L.u], pair[L.v]});
  }
}
template <void (*Kernel)(guint8 *, const guint8 *, int), PairLayout L>
void putline_pairs(ColorspaceConvert *convert, std::uint8_t *dest, const std::uint8_t *line,
                   int j) {
  std::uint8_t *d = dest_row(convert, dest, 0, j);
  const int pairs = convert->width / 2;
  // A row must have room for a full 4-byte pair even when only one of its pixels exists, since the
  // branch below writes all four bytes at an odd width.
  Kernel(d, line, pairs);
  if (convert->width & 1) {
    // The last pixel is alone in its pair: its luma fills both places.
    const Pixel p = load(line, 2 * pairs);
    std::uint8_t *pair = d + 4 * pairs;
    pair[L.y0] = p.c1;
    pair[L.y1] = p.c1;
    pair[L.u] = p.c2;
    pair[L.v] = p.c3;
  }
}

constexpr PairLayout kYUY2{0, 1, 2, 3};
constexpr PairLayout kUYVY{1, 0, 3, 2};
constexpr PairLayout kYVYU{0, 3, 2, 1};
constexpr auto getline_YUY2 = getline_pairs<cogorc_getline_YUY2, kYUY2>;
constexpr auto putline_YUY2 = putline_pairs<cogorc_putline_YUY2, kYUY2>;
constexpr auto getline_UYVY = getline_pairs<cogorc_getline_UYVY, kUYVY>;
constexpr auto putline_UYVY = putline_pairs<cogorc_putline_UYVY, kUYVY>;
constexpr auto getline_YVYU = getline_pairs<cogorc_getline_YVYU, kYVYU>;
constexpr auto putline_YVYU = putline_pairs<cogorc_putline_YVYU, kYVYU>;

// --- planar YUV -------------------------------------------------------------------------------

// The rows of one line of a planar frame: luma row j, chroma row j >> ChromaShift.
template <int ChromaShift>
struct SrcPlanes {
  const std::uint8_t *y, *u, *v;
  SrcPlanes(const ColorspaceConvert *convert, const std::uint8_t *src, int j)
      : y(src_row(convert, src, 0, j)),
        u(src_row(convert, src, 1, j >> ChromaShift)),
        v(src_row(convert, src, 2, j >> ChromaShift)) {}
};
template <int ChromaShift>
struct DestPlanes {
  std::uint8_t *y, *u, *v;
  DestPlanes(const ColorspaceConvert *convert, std::uint8_t *dest, int j)
      : y(dest_row(convert, dest, 0, j)),
        u(dest_row(convert, dest, 1, j >> ChromaShift)),
        v(dest_row(convert, dest, 2, j >> ChromaShift)) {}
};

// Packs of formats with one chroma sample per pair (I420, YV12, Y42B); the planes' order
// comes from the component offsets, so one routine serves I420 and YV12.
template <int ChromaShift, void (*Kernel)(guint8 *, guint8 *, guint8 *, const guint8 *, int)>
void putline_chroma_pairs(ColorspaceConvert *convert, std::uint8_t *dest, const std::uint8_t *line,
                          int j) {
  const DestPlanes<ChromaShift> d(convert, dest, j);
  const int pairs = convert->width / 2;
  Kernel(d.y, d.u, d.v, line, pairs);
  // At width 5 the last pixel is luma 4 and its chroma goes to sample 2, so a chroma row needs
  // (width + 1) / 2 samples. With no neighbour in its pair, the pixel's chroma is stored as it is.
  if (convert->width & 1) {
    const Pixel p = load(line, 2 * pairs);
    d.y[2 * pairs] = p.c1;
    d.u[pairs] = p.c2;
    d.v[pairs] = p.c3;
  }
}

void getline_I420(ColorspaceConvert *convert, std::uint8_t *line, const std::uint8_t *src, int j) {
  const SrcPlanes<1> s(convert, src, j);
  // Unlike the pack, this kernel is given the width in pixels rather than pairs, so no odd pixel
  // is left to finish here.
  cogorc_getline_I420(line, s.y, s.u, s.v, convert->width);
}
constexpr auto putline_I420 = putline_chroma_pairs<1, cogorc_putline_I420>;
// Plain aliases work because the u and v pointers are looked up by component number, not by the
// planes' order in memory.
constexpr auto getline_YV12 = getline_I420;
constexpr auto putline_YV12 = putline_I420;

void getline_Y42B(ColorspaceConvert *convert, std::uint8_t *line, const std::uint8_t *src, int j) {
  // The shift is 0 because 4:2:2 halves chroma only across the line; each line has a chroma row of
  // its own.
  const SrcPlanes<0> s(convert, src, j);
  const int pairs = convert->width / 2;
  cogorc_getline_Y42B(line, s.y, s.u, s.v, pairs);
  if (convert->width & 1)
    store(line, 2 * pairs, {255, s.y[2 * pairs], s.u[pairs], s.v[pairs]});
}
constexpr auto putline_Y42B = putline_chroma_pairs<0, cogorc_putline_Y42B>;

void getline_Y444(ColorspaceConvert *convert, std::uint8_t *line, const std::uint8_t *src, int j) {
  // There is one chroma sample per pixel, so there are no groups and no tail at any width.
  const SrcPlanes<0> s(convert, src, j);
  cogorc_getline_Y444(line, s.y, s.u, s.v, convert->width);
}
void putline_Y444(ColorspaceConvert *convert, std::uint8_t *dest, const std::uint8_t *line, int j) {
  const DestPlanes<0> d(convert, dest, j);
  cogorc_putline_Y444(d.y, d.u, d.v, line, convert->width);
}

// Unpack of the formats with one chroma sample per group of 4 pixels (Y41B, YUV9, YVU9).
template <int ChromaShift>
void getline_chroma_quads(ColorspaceConvert *convert, std::uint8_t *line, const std::uint8_t *src,
                          int j) {
  const SrcPlanes<ChromaShift> s(convert, src, j);
  const int pairs = convert->width / 2;
  // The kernel still counts in pairs although chroma is shared by four pixels, so an even width
  // that isn't a multiple of 4 needs no extra step. Only an odd last pixel is left: at width 7 it
  // is pixel 6, which takes chroma sample 6 / 4 = 1.
  cogorc_getline_YUV9(line, s.y, s.u, s.v, pairs);
  if (convert->width & 1) {
    const int i = 2 * pairs;
    store(line, i, {255, s.y[i], s.u[i / 4], s.v[i / 4]});
  }
}
constexpr auto getline_Y41B = getline_chroma_quads<0>;
constexpr auto getline_YUV9 = getline_chroma_quads<2>;

// The chroma of a group of |count| pixels (1 to 4) of the working line starting at |i|, as
// the 4:1:1 and 4:1:0 packs derive it: the mean of the group, with |round| added to a sum of
// 4 or 2 before the shift and with (sum + round) / 3 for 3.
struct GroupChroma {
  std::uint8_t u, v;
};
// Reads bytes 2 and 3 of each working pixel, the chroma places. The caller must cut count at the
// end of the line, so that spare room never enters the mean.
GroupChroma group_chroma(const std::uint8_t *line, int i, int count, bool round) {
  int u = 0, v = 0;
  for (int k = 0; k < count; ++k) {
    u += line[4 * (i + k) + 2];
    v += line[4 * (i + k) + 3];
  }
  // For chroma values 10, 11, 11 and 11 the sum is 43: with rounding (43 + 2) >> 2 = 11, without
  // it 10. A group of one returns its own value. Even at full scale the result is at most 255, for
  // instance (4 * 255 + 2) >> 2 = 255, so the narrowing below loses nothing.
  auto mean = [&](int sum) {
    switch (count) {
      case 4:
        return (sum + (round ? 2 : 0)) >> 2;
      case 3:
        return (sum + (round ? 1 : 0)) / 3;
      case 2:
        return (sum + (round ? 1 : 0)) >> 1;
      default:
        return sum;
    }
  };
  return {static_cast<std::uint8_t>(mean(u)), static_cast<std::uint8_t>(mean(v))};
}

// Pack of lines with one chroma sample per group of 4 pixels: lumas on every line, chroma
// on the lines that |write_chroma| selects.
template <int ChromaShift, bool Round>
void putline_chroma_quads(ColorspaceConvert *convert, std::uint8_t *dest, const std::uint8_t *line,
                          int j, bool write_chroma) {
  const DestPlanes<ChromaShift> d(convert, dest, j);
  for (int i = 0; i < convert->width; i += 4) {
    // The last group may hold 1 to 3 pixels: width 7 gives groups of 4 and 3. It still gets a
    // chroma sample, so a chroma row needs width / 4 samples, rounded up.
    const int count = std::min(4, convert->width - i);
    for (int k = 0; k < count; ++k)
      d.y[i + k] = line[4 * (i + k) + 1];
    // When this is false the chroma rows are left untouched, which keeps what another line of the
    // same block has written there.
    if (write_chroma) {
      const GroupChroma c = group_chroma(line, i, count, Round);
      d.u[i / 4] = c.u;
      d.v[i / 4] = c.v;
    }
  }
}

void putline_Y41B(ColorspaceConvert *convert, std::uint8_t *dest, const std::uint8_t *line, int j) {
  // Every line has its own chroma row in 4:1:1, so chroma is written each time, and the mean is
  // rounded, unlike in the 4:1:0 pack.
  putline_chroma_quads<0, true>(convert, dest, line, j, true);
}
// The chroma of a 4 x 4 block comes from the first line of the block.
void putline_YUV9(ColorspaceConvert *convert, std::uint8_t *dest, const std::uint8_t *line, int j) {
  putline_chroma_quads<2, false>(convert, dest, line, j, j % 4 == 0);
}

// --- semi-planar: luma plane and a plane of interleaved chroma pairs --------------------------

// |Swap|: the pairs hold V then U (NV21), and the interleaved plane is component 2's.
template <bool Swap>
void getline_semi_planar(ColorspaceConvert *convert, std::uint8_t *line, const std::uint8_t *src,
                         int j) {
  const std::uint8_t *y = src_row(convert, src, 0, j);
  // The interleaved row must start at the first byte of a pair. That byte is V when Swap is set,
  // so component 2's address is the lower one; starting from component 1 would shift each pair by
  // a byte.
  const std::uint8_t *uv = src_row(convert, src, Swap ? 2 : 1, j >> 1);
  const int pairs = convert->width / 2;
  if (Swap)
    cogorc_getline_NV21(line, y, uv, pairs);
  else
    cogorc_getline_NV12(line, y, uv, pairs);
  if (convert->width & 1) {
    // At width 5 this is byte 4 of the chroma row, the third U/V pair. One chroma pair takes 2
    // bytes and serves 2 pixels, so the byte offset equals the index of the pair's first pixel.
    const std::uint8_t *c = uv + 2 * pairs;
    store(line, 2 * pairs, {255, y[2 * pairs], c[Swap ? 1 : 0], c[Swap ? 0 : 1]});
  }
}
template <bool Swap>
void putline_semi_planar(ColorspaceConvert *convert, std::uint8_t *dest, const std::uint8_t *line,
                         int j) {
  std::uint8_t *y = dest_row(convert, dest, 0, j);
  std::uint8_t *uv = dest_row(convert, dest, Swap ? 2 : 1, j >> 1);
  const int pairs = convert->width / 2;
  if (Swap)
    cogorc_putline_NV21(y, uv, line, pairs);
  else
    cogorc_putline_NV12(y, uv, line, pairs);
  // Both bytes of the last chroma pair are written, so at an odd width the interleaved row needs
  // width + 1 bytes.
  if (convert->width & 1) {
    const Pixel p = load(line, 2 * pairs);
    y[2 * pairs] = p.c1;
    uv[2 * pairs + (Swap ? 1 : 0)] = p.c2;
    uv[2 * pairs + (Swap ? 0 : 1)] = p.c3;
  }
}

constexpr auto getline_NV12 = getline_semi_planar<false>;
constexpr auto putline_NV12 = putline_semi_planar<false>;
constexpr auto getline_NV21 = getline_semi_planar<true>;
constexpr auto putline_NV21 = putline_semi_planar<true>;

// --- 4:2:0 with a full-resolution alpha plane -------------------------------------------------

void getline_A420(ColorspaceConvert *convert, std::uint8_t *line, const std::uint8_t *src, int j) {
  const SrcPlanes<1> s(convert, src, j);
  // Alpha is looked up with the unshifted j, since its plane has a row for each line, while the
  // chroma rows come from SrcPlanes at half height.
  cogorc_getline_A420(line, s.y, s.u, s.v, src_row(convert, src, 3, j), convert->width);
}
void putline_A420(ColorspaceConvert *convert, std::uint8_t *dest, const std::uint8_t *line, int j) {
  const DestPlanes<1> d(convert, dest, j);
  std::uint8_t *a = dest_row(convert, dest, 3, j);
  const int pairs = convert->width / 2;
  cogorc_putline_A420(d.y, d.u, d.v, a, line, pairs);
  // The same tail as in putline_chroma_pairs, plus alpha, which has its own sample per pixel and
  // so uses the luma index.
  if (convert->width & 1) {
    const Pixel p = load(line, 2 * pairs);
    a[2 * pairs] = p.a;
    d.y[2 * pairs] = p.c1;
    d.u[pairs] = p.c2;
    d.v[pairs] = p.c3;
  }
}

// --- IYU1: groups of 4 pixels in 6 bytes U Y0 Y1 V Y2 Y3 --------------------------------------

constexpr int kIyu1Luma[4] = {1, 2, 4, 5};

void getline_IYU1(ColorspaceConvert *convert, std::uint8_t *line, const std::uint8_t *src, int j) {
  const std::uint8_t *s = src_row(convert, src, 0, j);
  for (int i = 0; i < convert->width; i += 4, s += 6) {
    const int count = std::min(4, convert->width - i);
    // The group's two chroma bytes are repeated for each of its pixels. A short last group reads
    // only the lumas it needs: at width 6 the second group yields pixels 4 and 5 from bytes 1 and
    // 2.
    for (int k = 0; k < count; ++k)
      store(line, i + k, {255, s[kIyu1Luma[k]], s[0], s[3]});
  }
}
void putline_IYU1(ColorspaceConvert *convert, std::uint8_t *dest, const std::uint8_t *line, int j) {
  std::uint8_t *d = dest_row(convert, dest, 0, j);
  for (int i = 0; i < convert->width; i += 4, d += 6) {
    const int count = std::min(4, convert->width - i);
    for (int k = 0; k < count; ++k)
      d[kIyu1Luma[k]] = line[4 * (i + k) + 1];
    // Both chroma bytes are written even for a group of one pixel, averaging only the pixels that
    // exist and without rounding. Luma bytes past the line's end are left as they were: at width 5
    // the second group writes bytes 0, 1 and 3 only.
    const GroupChroma c = group_chroma(line, i, count, false);
    d[0] = c.u;
    d[3] = c.v;
  }
}

// --- the table --------------------------------------------------------------------------------

// The deep-colour formats' routines are in colorspace_lines_deep.cpp, the gray formats'
// rows in colorspace_lines_gray.cpp; an empty 16-bit slot takes the widening and narrowing
// wrappers below.
constexpr LineRoutines kLines[] = {
    {PMF_VIDEO_FORMAT_I420, getline_I420, putline_I420, nullptr, nullptr},
    {PMF_VIDEO_FORMAT_YV12, getline_YV12, putline_YV12, nullptr, nullptr},
    {PMF_VIDEO_FORMAT_YUY2, getline_YUY2, putline_YUY2, nullptr, nullptr},
    {PMF_VIDEO_FORMAT_UYVY, getline_UYVY, putline_UYVY, nullptr, nullptr},
    {PMF_VIDEO_FORMAT_AYUV, getline_AYUV, putline_AYUV, nullptr, nullptr},
    {PMF_VIDEO_FORMAT_RGBx, getline_RGBA, putline_RGBA, nullptr, nullptr},
    {PMF_VIDEO_FORMAT_BGRx, getline_BGRA, putline_BGRA, nullptr, nullptr},
    {PMF_VIDEO_FORMAT_xRGB, getline_AYUV, putline_AYUV, nullptr, nullptr},
    {PMF_VIDEO_FORMAT_xBGR, getline_ABGR, putline_ABGR, nullptr, nullptr},
    {PMF_VIDEO_FORMAT_RGBA, getline_RGBA, putline_RGBA, nullptr, nullptr},
    {PMF_VIDEO_FORMAT_BGRA, getline_BGRA, putline_BGRA, nullptr, nullptr},
    {PMF_VIDEO_FORMAT_ARGB, getline_AYUV, putline_AYUV, nullptr, nullptr},
    {PMF_VIDEO_FORMAT_ABGR, getline_ABGR, putline_ABGR, nullptr, nullptr},
    {PMF_VIDEO_FORMAT_RGB, getline_RGB, putline_RGB, nullptr, nullptr},
    {PMF_VIDEO_FORMAT_BGR, getline_BGR, putline_BGR, nullptr, nullptr},
    {PMF_VIDEO_FORMAT_Y41B, getline_Y41B, putline_Y41B, nullptr, nullptr},
    {PMF_VIDEO_FORMAT_Y42B, getline_Y42B, putline_Y42B, nullptr, nullptr},
    {PMF_VIDEO_FORMAT_YVYU, getline_YVYU, putline_YVYU, nullptr, nullptr},
    {PMF_VIDEO_FORMAT_Y444, getline_Y444, putline_Y444, nullptr, nullptr},
    {PMF_VIDEO_FORMAT_v210, getline_v210, putline_v210, getline16_v210, putline16_v210},
    {PMF_VIDEO_FORMAT_v216, getline_v216, putline_v216, getline16_v216, putline16_v216},
    {PMF_VIDEO_FORMAT_NV12, getline_NV12, putline_NV12, nullptr, nullptr},
    {PMF_VIDEO_FORMAT_NV21, getline_NV21, putline_NV21, nullptr, nullptr},
    {PMF_VIDEO_FORMAT_v308, getline_v308, putline_v308, nullptr, nullptr},
    {PMF_VIDEO_FORMAT_Y800, getline_Y800, putline_Y800, nullptr, nullptr},
    {PMF_VIDEO_FORMAT_Y16, getline_Y16, putline_Y16, nullptr, nullptr},
    {PMF_VIDEO_FORMAT_RGB16, getline_RGB16, putline_RGB16, nullptr, nullptr},
    {PMF_VIDEO_FORMAT_BGR16, getline_BGR16, putline_BGR16, nullptr, nullptr},
    {PMF_VIDEO_FORMAT_RGB15, getline_RGB15, putline_RGB15, nullptr, nullptr},
    {PMF_VIDEO_FORMAT_BGR15, getline_BGR15, putline_BGR15, nullptr, nullptr},
    {PMF_VIDEO_FORMAT_UYVP, getline_UYVP, putline_UYVP, nullptr, nullptr},
    {PMF_VIDEO_FORMAT_A420, getline_A420, putline_A420, nullptr, nullptr},
    {PMF_VIDEO_FORMAT_RGB8_PALETTED, getline_RGB8P, putline_RGB8P, nullptr, nullptr},
    {PMF_VIDEO_FORMAT_YUV9, getline_YUV9, putline_YUV9, nullptr, nullptr},
    {PMF_VIDEO_FORMAT_YVU9, getline_YUV9, putline_YUV9, nullptr, nullptr},
    {PMF_VIDEO_FORMAT_IYU1, getline_IYU1, putline_IYU1, nullptr, nullptr},
    {PMF_VIDEO_FORMAT_ARGB64, getline_AY64, putline_AY64, getline16_AY64, putline16_AY64},
    {PMF_VIDEO_FORMAT_AYUV64, getline_AY64, putline_AY64, getline16_AY64, putline16_AY64},
    {PMF_VIDEO_FORMAT_r210, getline_r210, putline_r210, getline16_r210, putline16_r210},
};
// This table has 39 rows, so the gray one must supply 3. Only the total is checked, not that
// formats are distinct, so a new format needs both a row and a higher number here.
static_assert(std::size(kLines) + std::size(pmf::colorspace::kGrayLines) == 42,
              "one row per format the converter knows");

}  // namespace

namespace pmf::colorspace {

// A linear search through both tables, returning null for a format that neither lists. The result
// points at a row with static storage, so callers must not free it and may keep it. The loop takes
// rows by reference; a copy would leave the returned pointer dangling.
const LineRoutines *find_line_routines(PmfVideoFormat format) {
  using Table = std::span<const LineRoutines>;
  for (Table table : {Table(kLines), Table(kGrayLines)}) {
    for (const LineRoutines &row : table) {
      if (row.format == format)
        return &row;
    }
  }
  return nullptr;
}

// Fills an empty 16-bit unpack slot by way of the 8-bit routine. It overwrites the converter's
// tmpline, which must hold everything that routine writes: getline_UYVP unpacks whole pairs, so an
// odd width needs room for width + 1 pixels. convert->getline must already be set.
void getline16_convert(ColorspaceConvert *convert, std::uint16_t *line, const std::uint8_t *src,
                       int j) {
  std::uint8_t *narrow = convert->tmpline.data();
  convert->getline(convert, narrow, src, j);
  // The loop runs over samples, four per pixel, alpha included. The low byte stays zero, so 255
  // becomes 65280 rather than 65535.
  for (int i = 0; i < 4 * convert->width; ++i)
    line[i] = static_cast<std::uint16_t>(narrow[i] << 8);
}

// The reverse wrapper, which narrows into the same tmpline before calling the 8-bit pack, so
// nothing kept there survives the call. Narrowing comes first because convert->putline reads the
// finished 8-bit line.
void putline16_convert(ColorspaceConvert *convert, std::uint8_t *dest, const std::uint16_t *line,
                       int j) {
  std::uint8_t *narrow = convert->tmpline.data();
  // Takes the high byte without rounding, so 0x12FF becomes 0x12. A line widened by
  // getline16_convert and not changed since comes back exactly.
  for (int i = 0; i < 4 * convert->width; ++i)
    narrow[i] = static_cast<std::uint8_t>(line[i] >> 8);
  convert->putline(convert, dest, narrow, j);
}

}  // namespace pmf::colorspace
