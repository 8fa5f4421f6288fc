// Whole-frame routines that replace the generic line chain for particular pairs of formats.
// The table is searched in order; the first row that matches the converter's pair wins.
//
// Each routine gives the frame's bulk to kernels that work on whole pairs of pixels (and,
// for 4:2:0, whole pairs of lines), then finishes what they leave: the last column of an odd
// width pixel by pixel and the last line of an odd height through the line routines. The
// kernels reduce chroma as the line chain does, so a frame comes out the same either way and
// every byte of its pixels is written.

#include <pmf/colorspace/colorspace_fastpath_tail.h>
#include <pmf/colorspace/colorspace_kernels.h>
#include <pmf/colorspace/colorspace_private.h>
#include <pmf/colorspace/colorspaceorc.h>

#include <cstdint>
#include <iterator>

namespace {

using pmf::colorspace::convert_AYUV_Y444_kernel;
using pmf::colorspace::convert_I420_BGRA_kernel;
using pmf::colorspace::convert_I420_UYVY_kernel;
using pmf::colorspace::convert_I420_YUY2_kernel;
using pmf::colorspace::convert_UYVY_I420_kernel;
using pmf::colorspace::convert_UYVY_Y42B_kernel;
using pmf::colorspace::convert_Y42B_UYVY_kernel;
using pmf::colorspace::convert_Y42B_YUY2_kernel;
using pmf::colorspace::convert_Y444_AYUV_kernel;
using pmf::colorspace::convert_YUY2_I420_kernel;
using pmf::colorspace::convert_YUY2_Y42B_kernel;
using pmf::colorspace::dest_row;
using pmf::colorspace::src_row;

struct Transform {
  PmfVideoFormat from_format;
  ColorSpaceColorSpec from_spec;
  PmfVideoFormat to_format;
  ColorSpaceColorSpec to_spec;
  // The row matches its two formats whatever the converter's specs are.
  bool keeps_color_spec;
  pmf::colorspace::FrameConvert convert;
};

// Kernel shapes: 2-D kernels take a row stride after every array, then the elements of a line
// and the number of lines.
using Packed2D = void (*)(guint8 *, int, const guint8 *, int, int, int);
using PackedToPlanar2D = void (*)(guint8 *, int, guint8 *, int, guint8 *, int, const guint8 *, int,
                                  int, int);
using PlanarToPacked2D = void (*)(guint8 *, int, const guint8 *, int, const guint8 *, int,
                                  const guint8 *, int, int, int);
// Two lines of a packed frame from two luma lines and one chroma line, and back.
using FromI420Lines = void (*)(guint8 *, guint8 *, const guint8 *, const guint8 *, const guint8 *,
                               const guint8 *, int);
using ToI420Lines = void (*)(guint8 *, guint8 *, guint8 *, guint8 *, const guint8 *, const guint8 *,
                             int);
// One chroma plane of the destination from one of the source (2-D, strides after arrays).
using ChromaPlanes = void (*)(const ColorspaceConvert *convert, std::uint8_t *dest,
                              const std::uint8_t *src, int component);

// The frame's lines and columns in whole pairs, which 4:2:0 and 4:2:2 kernels handle.
int even(int value) {
  return value & ~1;
}

// Kernels that take AYUV pixels in pairs move 8 bytes at a time, so the AYUV side's rows must
// start at multiples of 8 bytes (an odd width puts every other row off by 4).
bool ayuv_pairs_aligned(const ColorspaceConvert *convert, const std::uint8_t *dest,
                        const std::uint8_t *src) {
  auto aligned = [](const std::uint8_t *frame, int stride) {
    return (reinterpret_cast<std::uintptr_t>(frame) | static_cast<std::uintptr_t>(stride)) % 8 == 0;
  };
  return (convert->from_format != PMF_VIDEO_FORMAT_AYUV || aligned(src, convert->src_stride[0])) &&
         (convert->to_format != PMF_VIDEO_FORMAT_AYUV || aligned(dest, convert->dest_stride[0]));
}

// Whether the kernels can take the frame: else it goes through the line routines whole.
template <int PixelsPerElement>
bool kernels_fit(ColorspaceConvert *convert, std::uint8_t *dest, const std::uint8_t *src) {
  if (PixelsPerElement == 1 || ayuv_pairs_aligned(convert, dest, src))
    return true;
  pmf::colorspace::finish_frame(convert, dest, src, 0, convert->width);
  return false;
}

// --- packed to packed, packed to planar and planar to packed ----------------------------------

// |PixelsPerElement|: 2 where the kernel counts pairs, 1 where it counts pixels.
template <Packed2D Kernel, int PixelsPerElement>
void convert_packed(ColorspaceConvert *convert, std::uint8_t *dest, const std::uint8_t *src) {
  if (!kernels_fit<PixelsPerElement>(convert, dest, src))
    return;
  const int n = convert->width / PixelsPerElement;
  if (n > 0)
    Kernel(dest, convert->dest_stride[0], src, convert->src_stride[0], n, convert->height);
  pmf::colorspace::finish_frame(convert, dest, src, convert->height, n * PixelsPerElement);
}

template <PackedToPlanar2D Kernel, int PixelsPerElement>
void convert_to_planar(ColorspaceConvert *convert, std::uint8_t *dest, const std::uint8_t *src) {
  if (!kernels_fit<PixelsPerElement>(convert, dest, src))
    return;
  const int n = convert->width / PixelsPerElement;
  if (n > 0)
    Kernel(dest_row(convert, dest, 0, 0), convert->dest_stride[0], dest_row(convert, dest, 1, 0),
           convert->dest_stride[1], dest_row(convert, dest, 2, 0), convert->dest_stride[2], src,
           convert->src_stride[0], n, convert->height);
  pmf::colorspace::finish_frame(convert, dest, src, convert->height, n * PixelsPerElement);
}

template <PlanarToPacked2D Kernel, int PixelsPerElement>
void convert_from_planar(ColorspaceConvert *convert, std::uint8_t *dest, const std::uint8_t *src) {
  if (!kernels_fit<PixelsPerElement>(convert, dest, src))
    return;
  const int n = convert->width / PixelsPerElement;
  if (n > 0)
    Kernel(dest, convert->dest_stride[0], src_row(convert, src, 0, 0), convert->src_stride[0],
           src_row(convert, src, 1, 0), convert->src_stride[1], src_row(convert, src, 2, 0),
           convert->src_stride[2], n, convert->height);
  pmf::colorspace::finish_frame(convert, dest, src, convert->height, n * PixelsPerElement);
}

// --- 4:2:0 by pairs of lines ------------------------------------------------------------------

template <FromI420Lines Kernel, int PixelsPerElement>
void convert_from_I420(ColorspaceConvert *convert, std::uint8_t *dest, const std::uint8_t *src) {
  const int n = convert->width / PixelsPerElement;
  const int lines = even(convert->height);
  for (int i = 0; n > 0 && i < lines; i += 2)
    Kernel(dest_row(convert, dest, 0, i), dest_row(convert, dest, 0, i + 1),
           src_row(convert, src, 0, i), src_row(convert, src, 0, i + 1),
           src_row(convert, src, 1, i / 2), src_row(convert, src, 2, i / 2), n);
  pmf::colorspace::finish_frame(convert, dest, src, lines, n * PixelsPerElement);
}

template <ToI420Lines Kernel>
void convert_to_I420(ColorspaceConvert *convert, std::uint8_t *dest, const std::uint8_t *src) {
  const int n = convert->width / 2;
  const int lines = even(convert->height);
  for (int i = 0; n > 0 && i < lines; i += 2)
    Kernel(dest_row(convert, dest, 0, i), dest_row(convert, dest, 0, i + 1),
           dest_row(convert, dest, 1, i / 2), dest_row(convert, dest, 2, i / 2),
           src_row(convert, src, 0, i), src_row(convert, src, 0, i + 1), n);
  pmf::colorspace::finish_frame(convert, dest, src, lines, 2 * n);
}

void convert_AYUV_I420(ColorspaceConvert *convert, std::uint8_t *dest, const std::uint8_t *src) {
  if (!kernels_fit<2>(convert, dest, src))
    return;
  const int n = convert->width / 2;
  const int m = convert->height / 2;
  if (n > 0 && m > 0) {
    const int ds0 = convert->dest_stride[0];
    const int ss0 = convert->src_stride[0];
    cogorc_convert_AYUV_I420(dest_row(convert, dest, 0, 0), 2 * ds0, dest_row(convert, dest, 0, 1),
                             2 * ds0, dest_row(convert, dest, 1, 0), convert->dest_stride[1],
                             dest_row(convert, dest, 2, 0), convert->dest_stride[2], src, 2 * ss0,
                             src_row(convert, src, 0, 1), 2 * ss0, n, m);
  }
  pmf::colorspace::finish_frame(convert, dest, src, 2 * m, 2 * n);
}

// --- planar to planar: luma copied, chroma resampled plane by plane ---------------------------

// |PairedLines|: the chroma step covers whole pairs of lines (4:2:0 on either side);
// |PairedColumns|: it covers whole pairs of pixels of a line.
template <ChromaPlanes Chroma, bool PairedLines, bool PairedColumns>
void convert_planar(ColorspaceConvert *convert, std::uint8_t *dest, const std::uint8_t *src) {
  const int lines = PairedLines ? even(convert->height) : convert->height;
  if (lines > 0)
    cogorc_memcpy_2d(dest, convert->dest_stride[0], src, convert->src_stride[0], convert->width,
                     lines);
  for (int c = 1; c <= 2; ++c)
    Chroma(convert, dest, src, c);
  pmf::colorspace::finish_frame(convert, dest, src, lines,
                                PairedColumns ? even(convert->width) : convert->width);
}

// Chroma samples of a 4:2:x line, and the pairs of a 4:4:4 line.
int chroma_width(const ColorspaceConvert *convert) {
  return (convert->width + 1) / 2;
}
int pairs(const ColorspaceConvert *convert) {
  return convert->width / 2;
}

void chroma_420_422(const ColorspaceConvert *convert, std::uint8_t *dest, const std::uint8_t *src,
                    int c) {
  const int m = convert->height / 2;
  if (m > 0)
    cogorc_planar_chroma_420_422(dest_row(convert, dest, c, 0), 2 * convert->dest_stride[c],
                                 dest_row(convert, dest, c, 1), 2 * convert->dest_stride[c],
                                 src_row(convert, src, c, 0), convert->src_stride[c],
                                 chroma_width(convert), m);
}

void chroma_420_444(const ColorspaceConvert *convert, std::uint8_t *dest, const std::uint8_t *src,
                    int c) {
  const int m = convert->height / 2;
  if (m > 0 && pairs(convert) > 0)
    cogorc_planar_chroma_420_444(dest_row(convert, dest, c, 0), 2 * convert->dest_stride[c],
                                 dest_row(convert, dest, c, 1), 2 * convert->dest_stride[c],
                                 src_row(convert, src, c, 0), convert->src_stride[c],
                                 pairs(convert), m);
}

// A 4:2:0 chroma line takes the chroma of the second line of its pair.
void chroma_422_420(const ColorspaceConvert *convert, std::uint8_t *dest, const std::uint8_t *src,
                    int c) {
  const int m = convert->height / 2;
  if (m > 0)
    cogorc_memcpy_2d(dest_row(convert, dest, c, 0), convert->dest_stride[c],
                     src_row(convert, src, c, 1), 2 * convert->src_stride[c], chroma_width(convert),
                     m);
}

void chroma_444_420(const ColorspaceConvert *convert, std::uint8_t *dest, const std::uint8_t *src,
                    int c) {
  const int m = convert->height / 2;
  if (m > 0 && pairs(convert) > 0)
    cogorc_planar_chroma_444_422(dest_row(convert, dest, c, 0), convert->dest_stride[c],
                                 src_row(convert, src, c, 1), 2 * convert->src_stride[c],
                                 pairs(convert), m);
}

void chroma_444_422(const ColorspaceConvert *convert, std::uint8_t *dest, const std::uint8_t *src,
                    int c) {
  if (pairs(convert) > 0)
    cogorc_planar_chroma_444_422(dest_row(convert, dest, c, 0), convert->dest_stride[c],
                                 src_row(convert, src, c, 0), convert->src_stride[c],
                                 pairs(convert), convert->height);
}

void chroma_422_444(const ColorspaceConvert *convert, std::uint8_t *dest, const std::uint8_t *src,
                    int c) {
  if (pairs(convert) > 0)
    cogorc_planar_chroma_422_444(dest_row(convert, dest, c, 0), convert->dest_stride[c],
                                 src_row(convert, src, c, 0), convert->src_stride[c],
                                 pairs(convert), convert->height);
}

// --- YCbCr to RGB -----------------------------------------------------------------------------

void convert_I420_BGRA(ColorspaceConvert *convert, std::uint8_t *dest, const std::uint8_t *src) {
  for (int j = 0; j < convert->height; ++j)
    convert_I420_BGRA_kernel(dest_row(convert, dest, 0, j), src_row(convert, src, 0, j),
                             src_row(convert, src, 1, j >> 1), src_row(convert, src, 2, j >> 1),
                             convert->width);
}

// --- the table --------------------------------------------------------------------------------

constexpr auto convert_I420_YUY2 = convert_from_I420<convert_I420_YUY2_kernel, 2>;
constexpr auto convert_I420_UYVY = convert_from_I420<convert_I420_UYVY_kernel, 2>;
constexpr auto convert_I420_AYUV = convert_from_I420<cogorc_convert_I420_AYUV, 1>;
constexpr auto convert_I420_Y42B = convert_planar<chroma_420_422, true, false>;
constexpr auto convert_I420_Y444 = convert_planar<chroma_420_444, true, true>;
constexpr auto convert_YUY2_I420 = convert_to_I420<convert_YUY2_I420_kernel>;
constexpr auto convert_UYVY_I420 = convert_to_I420<convert_UYVY_I420_kernel>;
// Swapping the bytes of every byte pair turns either 4:2:2 packing into the other.
constexpr auto convert_UYVY_YUY2 = convert_packed<cogorc_convert_UYVY_YUY2, 2>;
constexpr auto convert_YUY2_AYUV = convert_packed<cogorc_convert_YUY2_AYUV, 2>;
constexpr auto convert_UYVY_AYUV = convert_packed<cogorc_convert_UYVY_AYUV, 2>;
constexpr auto convert_YUY2_Y42B = convert_to_planar<convert_YUY2_Y42B_kernel, 2>;
constexpr auto convert_UYVY_Y42B = convert_to_planar<convert_UYVY_Y42B_kernel, 2>;
constexpr auto convert_YUY2_Y444 = convert_to_planar<cogorc_convert_YUY2_Y444, 2>;
constexpr auto convert_UYVY_Y444 = convert_to_planar<cogorc_convert_UYVY_Y444, 2>;
constexpr auto convert_AYUV_YUY2 = convert_packed<cogorc_convert_AYUV_YUY2, 2>;
constexpr auto convert_AYUV_UYVY = convert_packed<cogorc_convert_AYUV_UYVY, 2>;
constexpr auto convert_AYUV_Y42B = convert_to_planar<cogorc_convert_AYUV_Y42B, 2>;
constexpr auto convert_AYUV_Y444 = convert_to_planar<convert_AYUV_Y444_kernel, 1>;
constexpr auto convert_Y42B_I420 = convert_planar<chroma_422_420, true, false>;
constexpr auto convert_Y42B_YUY2 = convert_from_planar<convert_Y42B_YUY2_kernel, 2>;
constexpr auto convert_Y42B_UYVY = convert_from_planar<convert_Y42B_UYVY_kernel, 2>;
constexpr auto convert_Y42B_AYUV = convert_from_planar<cogorc_convert_Y42B_AYUV, 2>;
constexpr auto convert_Y42B_Y444 = convert_planar<chroma_422_444, false, true>;
constexpr auto convert_Y444_I420 = convert_planar<chroma_444_420, true, true>;
constexpr auto convert_Y444_YUY2 = convert_from_planar<cogorc_convert_Y444_YUY2, 2>;
constexpr auto convert_Y444_UYVY = convert_from_planar<cogorc_convert_Y444_UYVY, 2>;
constexpr auto convert_Y444_AYUV = convert_from_planar<convert_Y444_AYUV_kernel, 1>;
constexpr auto convert_Y444_Y42B = convert_planar<chroma_444_422, false, true>;
constexpr auto convert_AYUV_ARGB = convert_packed<cogorc_convert_AYUV_ARGB, 1>;
constexpr auto convert_AYUV_BGRA = convert_packed<cogorc_convert_AYUV_BGRA, 1>;
constexpr auto convert_AYUV_ABGR = convert_packed<cogorc_convert_AYUV_ABGR, 1>;
constexpr auto convert_AYUV_RGBA = convert_packed<cogorc_convert_AYUV_RGBA, 1>;

constexpr PmfVideoFormat I420 = PMF_VIDEO_FORMAT_I420;
constexpr PmfVideoFormat YUY2 = PMF_VIDEO_FORMAT_YUY2;
constexpr PmfVideoFormat UYVY = PMF_VIDEO_FORMAT_UYVY;
constexpr PmfVideoFormat AYUV = PMF_VIDEO_FORMAT_AYUV;
constexpr PmfVideoFormat Y42B = PMF_VIDEO_FORMAT_Y42B;
constexpr PmfVideoFormat Y444 = PMF_VIDEO_FORMAT_Y444;
constexpr ColorSpaceColorSpec NONE = COLOR_SPEC_NONE;
constexpr ColorSpaceColorSpec BT470_6 = COLOR_SPEC_YUV_BT470_6;
constexpr ColorSpaceColorSpec RGB = COLOR_SPEC_RGB;

// Rows between YUV layouts keep the samples as they are whatever the specs; the rows to RGB
// carry the BT.470-6 matrix and so need exactly those specs.
constexpr Transform kTransforms[] = {
    {I420, NONE, YUY2, NONE, true, convert_I420_YUY2},
    {I420, NONE, UYVY, NONE, true, convert_I420_UYVY},
    {I420, NONE, AYUV, NONE, true, convert_I420_AYUV},
    {I420, NONE, Y42B, NONE, true, convert_I420_Y42B},
    {I420, NONE, Y444, NONE, true, convert_I420_Y444},
    {YUY2, NONE, I420, NONE, true, convert_YUY2_I420},
    {YUY2, NONE, UYVY, NONE, true, convert_UYVY_YUY2},
    {YUY2, NONE, AYUV, NONE, true, convert_YUY2_AYUV},
    {YUY2, NONE, Y42B, NONE, true, convert_YUY2_Y42B},
    {YUY2, NONE, Y444, NONE, true, convert_YUY2_Y444},
    {UYVY, NONE, I420, NONE, true, convert_UYVY_I420},
    {UYVY, NONE, YUY2, NONE, true, convert_UYVY_YUY2},
    {UYVY, NONE, AYUV, NONE, true, convert_UYVY_AYUV},
    {UYVY, NONE, Y42B, NONE, true, convert_UYVY_Y42B},
    {UYVY, NONE, Y444, NONE, true, convert_UYVY_Y444},
    {AYUV, NONE, I420, NONE, true, convert_AYUV_I420},
    {AYUV, NONE, YUY2, NONE, true, convert_AYUV_YUY2},
    {AYUV, NONE, UYVY, NONE, true, convert_AYUV_UYVY},
    {AYUV, NONE, Y42B, NONE, true, convert_AYUV_Y42B},
    {AYUV, NONE, Y444, NONE, true, convert_AYUV_Y444},
    {Y42B, NONE, I420, NONE, true, convert_Y42B_I420},
    {Y42B, NONE, YUY2, NONE, true, convert_Y42B_YUY2},
    {Y42B, NONE, UYVY, NONE, true, convert_Y42B_UYVY},
    {Y42B, NONE, AYUV, NONE, true, convert_Y42B_AYUV},
    {Y42B, NONE, Y444, NONE, true, convert_Y42B_Y444},
    {Y444, NONE, I420, NONE, true, convert_Y444_I420},
    {Y444, NONE, YUY2, NONE, true, convert_Y444_YUY2},
    {Y444, NONE, UYVY, NONE, true, convert_Y444_UYVY},
    {Y444, NONE, AYUV, NONE, true, convert_Y444_AYUV},
    {Y444, NONE, Y42B, NONE, true, convert_Y444_Y42B},
    {AYUV, BT470_6, PMF_VIDEO_FORMAT_ARGB, RGB, false, convert_AYUV_ARGB},
    {AYUV, BT470_6, PMF_VIDEO_FORMAT_BGRA, RGB, false, convert_AYUV_BGRA},
    {AYUV, BT470_6, PMF_VIDEO_FORMAT_xRGB, RGB, false, convert_AYUV_ARGB},
    {AYUV, BT470_6, PMF_VIDEO_FORMAT_BGRx, RGB, false, convert_AYUV_BGRA},
    {AYUV, BT470_6, PMF_VIDEO_FORMAT_ABGR, RGB, false, convert_AYUV_ABGR},
    {AYUV, BT470_6, PMF_VIDEO_FORMAT_RGBA, RGB, false, convert_AYUV_RGBA},
    {AYUV, BT470_6, PMF_VIDEO_FORMAT_xBGR, RGB, false, convert_AYUV_ABGR},
    {AYUV, BT470_6, PMF_VIDEO_FORMAT_RGBx, RGB, false, convert_AYUV_RGBA},
    {I420, BT470_6, PMF_VIDEO_FORMAT_BGRA, RGB, false, convert_I420_BGRA},
};
static_assert(std::size(kTransforms) == 39, "one row per pair with a frame routine");

}  // namespace

namespace pmf::colorspace {

FrameConvert lookup_fastpath(const ColorspaceConvert *convert) {
  for (const Transform &row : kTransforms) {
    if (row.from_format == convert->from_format && row.to_format == convert->to_format &&
        (row.keeps_color_spec ||
         (row.from_spec == convert->from_spec && row.to_spec == convert->to_spec)))
      return row.convert;
  }
  return nullptr;
}

}  // namespace pmf::colorspace
