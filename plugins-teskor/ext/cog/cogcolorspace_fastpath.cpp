// cogcolorspace's fast paths: the table of 39 format pairs and their converters over the
// picture-conversion kernels.
#include "plugins-teskor/ext/cog/cogcolorspace_fastpath.h"

#include <iterator>

#include "plugins-teskor/ext/cog/cogorc.h"

namespace pmf::cog {
namespace {

guint8 *line(CogFrame *frame, int c, int i) {
  return COG_FRAME_DATA_GET_LINE(&frame->components[c], i);
}
// Start of a component for kernels that walk the whole picture themselves. It goes together with
// stride(), the distance in bytes from one line to the next.
guint8 *plane(CogFrame *frame, int c) {
  return static_cast<guint8 *>(frame->components[c].data);
}
int stride(CogFrame *frame, int c) {
  return frame->components[c].stride;
}

// SDTV studio-range YCbCr -> RGB in 1/256: luma, Cr of R, Cb and Cr of G, Cb of B.
constexpr int kY = 298, kRCr = 409, kGCb = 100, kGCr = 208, kBCb = 516;

using PairKernel = void (*)(guint8 *, guint8 *, const guint8 *, const guint8 *, const guint8 *,
                            const guint8 *, int);

void i420_to_packed(CogFrame *dest, CogFrame *src, PairKernel kernel, int n) {
  for (int r = 0; r < dest->height; r += 2) {
    kernel(line(dest, 0, r), line(dest, 0, r + 1), line(src, 0, r), line(src, 0, r + 1),
           line(src, 1, r / 2), line(src, 2, r / 2), n);
  }
}

// Four bytes of YUY2 hold two pixels sharing one Cb and one Cr, so the count is half the width:
// 320 for a line of 640 pixels.
void convert_I420_YUY2(CogFrame *dest, CogFrame *src) {
  i420_to_packed(dest, src, cogorc_convert_I420_YUY2, dest->width / 2);
}
void convert_I420_UYVY(CogFrame *dest, CogFrame *src) {
  i420_to_packed(dest, src, cogorc_convert_I420_UYVY, dest->width / 2);
}
// AYUV stores chroma for every pixel, so this kernel counts pixels and gets the full width, unlike
// the two above.
void convert_I420_AYUV(CogFrame *dest, CogFrame *src) {
  i420_to_packed(dest, src, cogorc_convert_I420_AYUV, dest->width);
}

using UnpackPairKernel = void (*)(guint8 *, guint8 *, guint8 *, guint8 *, const guint8 *,
                                  const guint8 *, int);

// The reverse of i420_to_packed: two packed lines give two luma lines and one row in each chroma
// plane. Both source formats group two pixels, so the count is fixed here instead of being passed
// in. A picture of 480 lines takes 240 calls.
void packed_to_i420(CogFrame *dest, CogFrame *src, UnpackPairKernel kernel) {
  for (int r = 0; r < dest->height; r += 2) {
    kernel(line(dest, 0, r), line(dest, 0, r + 1), line(dest, 1, r / 2), line(dest, 2, r / 2),
           line(src, 0, r), line(src, 0, r + 1), dest->width / 2);
  }
}

void convert_YUY2_I420(CogFrame *dest, CogFrame *src) {
  packed_to_i420(dest, src, cogorc_convert_YUY2_I420);
}
void convert_UYVY_I420(CogFrame *dest, CogFrame *src) {
  packed_to_i420(dest, src, cogorc_convert_UYVY_I420);
}

using Packed2D = void (*)(guint8 *, int, const guint8 *, int, int, int);

// A single call covers the picture, with the kernel stepping by both strides, so the two frames
// may pad their lines differently. The extent comes from dest, so src must be at least as large.
// The callers all pass n in pixel pairs.
void packed_2d(CogFrame *dest, CogFrame *src, Packed2D kernel, int n) {
  kernel(plane(dest, 0), stride(dest, 0), plane(src, 0), stride(src, 0), n, dest->height);
}

// Also serves the table's YUY2 to UYVY row: the two layouts differ only in whether luma or chroma
// comes first in each byte pair, so the same swap works in both directions.
void convert_UYVY_YUY2(CogFrame *dest, CogFrame *src) {
  packed_2d(dest, src, cogorc_convert_UYVY_YUY2, dest->width / 2);
}
void convert_YUY2_AYUV(CogFrame *dest, CogFrame *src) {
  packed_2d(dest, src, cogorc_convert_YUY2_AYUV, dest->width / 2);
}
void convert_UYVY_AYUV(CogFrame *dest, CogFrame *src) {
  packed_2d(dest, src, cogorc_convert_UYVY_AYUV, dest->width / 2);
}
// Two AYUV pixels bring two sets of chroma but a YUY2 group has room for one, so the work goes by
// pairs although the source is stored per pixel.
void convert_AYUV_YUY2(CogFrame *dest, CogFrame *src) {
  packed_2d(dest, src, cogorc_convert_AYUV_YUY2, dest->width / 2);
}
void convert_AYUV_UYVY(CogFrame *dest, CogFrame *src) {
  packed_2d(dest, src, cogorc_convert_AYUV_UYVY, dest->width / 2);
}

using Rgb2D = void (*)(guint8 *, int, const guint8 *, int, int, int, int, int, int, int, int);

// The factors go in the order luma, R from Cr, G from Cb, G from Cr, B from Cb. They are plain
// ints, so a swapped pair would still compile and only show as wrong colours. 298 / 256 is about
// 1.164, or 255 / 219, which stretches studio luma over the full range.
void ayuv_to_rgb(CogFrame *dest, CogFrame *src, Rgb2D kernel) {
  kernel(plane(dest, 0), stride(dest, 0), plane(src, 0), stride(src, 0), kY, kRCr, kGCb, kGCr, kBCb,
         dest->width, dest->height);
}

void convert_AYUV_ARGB(CogFrame *dest, CogFrame *src) {
  ayuv_to_rgb(dest, src, cogorc_convert_AYUV_ARGB);
}
void convert_AYUV_BGRA(CogFrame *dest, CogFrame *src) {
  ayuv_to_rgb(dest, src, cogorc_convert_AYUV_BGRA);
}
void convert_AYUV_ABGR(CogFrame *dest, CogFrame *src) {
  ayuv_to_rgb(dest, src, cogorc_convert_AYUV_ABGR);
}
void convert_AYUV_RGBA(CogFrame *dest, CogFrame *src) {
  ayuv_to_rgb(dest, src, cogorc_convert_AYUV_RGBA);
}

void convert_I420_BGRA(CogFrame *dest, CogFrame *src) {
  for (int r = 0; r < dest->height; r++) {
    cogorc_convert_I420_BGRA(line(dest, 0, r), line(src, 0, r), line(src, 1, r / 2),
                             line(src, 2, r / 2), kY, kRCr, kGCb, kGCr, kBCb, dest->width);
  }
}

using PlanarToPacked = void (*)(guint8 *, int, const guint8 *, int, const guint8 *, int,
                                const guint8 *, int, int, int);

// Each plane has its own stride, since chroma lines can be shorter than luma lines. The one height
// applies to all three planes, so chroma must have as many rows as luma. That holds for Y444 and
// Y42B but not for I420, which goes through i420_to_packed.
void planar_to_packed(CogFrame *dest, CogFrame *src, PlanarToPacked kernel, int n) {
  kernel(plane(dest, 0), stride(dest, 0), plane(src, 0), stride(src, 0), plane(src, 1),
         stride(src, 1), plane(src, 2), stride(src, 2), n, dest->height);
}

void convert_Y444_YUY2(CogFrame *dest, CogFrame *src) {
  planar_to_packed(dest, src, cogorc_convert_Y444_YUY2, dest->width / 2);
}
void convert_Y444_UYVY(CogFrame *dest, CogFrame *src) {
  planar_to_packed(dest, src, cogorc_convert_Y444_UYVY, dest->width / 2);
}
// Source and destination both have chroma for every pixel, so the count is in pixels; the other
// users of planar_to_packed count pairs.
void convert_Y444_AYUV(CogFrame *dest, CogFrame *src) {
  planar_to_packed(dest, src, cogorc_convert_Y444_AYUV, dest->width);
}
void convert_Y42B_YUY2(CogFrame *dest, CogFrame *src) {
  planar_to_packed(dest, src, cogorc_convert_Y42B_YUY2, dest->width / 2);
}
void convert_Y42B_UYVY(CogFrame *dest, CogFrame *src) {
  planar_to_packed(dest, src, cogorc_convert_Y42B_UYVY, dest->width / 2);
}
void convert_Y42B_AYUV(CogFrame *dest, CogFrame *src) {
  planar_to_packed(dest, src, cogorc_convert_Y42B_AYUV, dest->width / 2);
}

using PackedToPlanar = void (*)(guint8 *, int, guint8 *, int, guint8 *, int, const guint8 *, int,
                                int, int);

// Mirror of planar_to_packed, with the three destination planes first. Every plane gets the full
// height, so a 4:2:0 destination cannot use it.
void packed_to_planar(CogFrame *dest, CogFrame *src, PackedToPlanar kernel, int n) {
  kernel(plane(dest, 0), stride(dest, 0), plane(dest, 1), stride(dest, 1), plane(dest, 2),
         stride(dest, 2), plane(src, 0), stride(src, 0), n, dest->height);
}

void convert_YUY2_Y444(CogFrame *dest, CogFrame *src) {
  packed_to_planar(dest, src, cogorc_convert_YUY2_Y444, dest->width / 2);
}
void convert_YUY2_Y42B(CogFrame *dest, CogFrame *src) {
  packed_to_planar(dest, src, cogorc_convert_YUY2_Y42B, dest->width / 2);
}
void convert_UYVY_Y444(CogFrame *dest, CogFrame *src) {
  packed_to_planar(dest, src, cogorc_convert_UYVY_Y444, dest->width / 2);
}
void convert_UYVY_Y42B(CogFrame *dest, CogFrame *src) {
  packed_to_planar(dest, src, cogorc_convert_UYVY_Y42B, dest->width / 2);
}
void convert_AYUV_Y444(CogFrame *dest, CogFrame *src) {
  packed_to_planar(dest, src, cogorc_convert_AYUV_Y444, dest->width);
}
void convert_AYUV_Y42B(CogFrame *dest, CogFrame *src) {
  packed_to_planar(dest, src, cogorc_convert_AYUV_Y42B, dest->width / 2);
}

void convert_AYUV_I420(CogFrame *dest, CogFrame *src) {
  cogorc_convert_AYUV_I420(line(dest, 0, 0), 2 * stride(dest, 0), line(dest, 0, 1),
                           2 * stride(dest, 0), plane(dest, 1), stride(dest, 1), plane(dest, 2),
                           stride(dest, 2), line(src, 0, 0), 2 * stride(src, 0), line(src, 0, 1),
                           2 * stride(src, 0), dest->width / 2, dest->height / 2);
}

// The planar formats here have the same luma plane with one byte per sample, so the width is also
// the byte count and only chroma is left to convert.
void copy_luma(CogFrame *dest, CogFrame *src) {
  cogorc_memcpy_2d(plane(dest, 0), stride(dest, 0), plane(src, 0), stride(src, 0), dest->width,
                   dest->height);
}

// Chroma keeps its width and doubles its height, so each source row feeds an even and an odd
// destination row: for 480 lines, 240 rows fill 480. The loop starts at 1 because copy_luma has
// done component 0.
void convert_I420_Y42B(CogFrame *dest, CogFrame *src) {
  copy_luma(dest, src);
  for (int c = 1; c < 3; c++) {
    cogorc_planar_chroma_420_422(line(dest, c, 0), 2 * stride(dest, c), line(dest, c, 1),
                                 2 * stride(dest, c), plane(src, c), stride(src, c),
                                 dest->width / 2, dest->height / 2);
  }
}

// Pairs the lines as convert_I420_Y42B does, but also widens them: width / 2 counts source
// samples, each covering two in the destination.
void convert_I420_Y444(CogFrame *dest, CogFrame *src) {
  copy_luma(dest, src);
  for (int c = 1; c < 3; c++) {
    cogorc_planar_chroma_420_444(line(dest, c, 0), 2 * stride(dest, c), line(dest, c, 1),
                                 2 * stride(dest, c), plane(src, c), stride(src, c),
                                 dest->width / 2, dest->height / 2);
  }
}

// Here the doubled strides are on the source: two of its chroma rows go into one destination row.
// The counts are the destination's chroma size, 320 x 240 for a 640 x 480 picture.
void convert_Y42B_I420(CogFrame *dest, CogFrame *src) {
  copy_luma(dest, src);
  for (int c = 1; c < 3; c++) {
    cogorc_planar_chroma_422_420(plane(dest, c), stride(dest, c), line(src, c, 0),
                                 2 * stride(src, c), line(src, c, 1), 2 * stride(src, c),
                                 dest->width / 2, dest->height / 2);
  }
}

// Each destination sample stands for a 2 x 2 block of source chroma, so both counts are halved.
void convert_Y444_I420(CogFrame *dest, CogFrame *src) {
  copy_luma(dest, src);
  for (int c = 1; c < 3; c++) {
    cogorc_planar_chroma_444_420(plane(dest, c), stride(dest, c), line(src, c, 0),
                                 2 * stride(src, c), line(src, c, 1), 2 * stride(src, c),
                                 dest->width / 2, dest->height / 2);
  }
}

// Chroma rows match one to one, hence plain strides and the full height; width / 2 counts source
// samples.
void convert_Y42B_Y444(CogFrame *dest, CogFrame *src) {
  copy_luma(dest, src);
  for (int c = 1; c < 3; c++) {
    cogorc_planar_chroma_422_444(plane(dest, c), stride(dest, c), plane(src, c), stride(src, c),
                                 dest->width / 2, dest->height);
  }
}

// As above with the roles exchanged: width / 2 now counts destination samples.
void convert_Y444_Y42B(CogFrame *dest, CogFrame *src) {
  copy_luma(dest, src);
  for (int c = 1; c < 3; c++) {
    cogorc_planar_chroma_444_422(plane(dest, c), stride(dest, c), plane(src, c), stride(src, c),
                                 dest->width / 2, dest->height);
  }
}

// A row holds for one direction only, and convert takes the destination first, the opposite order
// to from and to.
struct FastPath {
  PmfVideoFormat from;
  PmfVideoFormat to;
  PictureConvert convert;
};

// The six YUV formats give 6 x 5 = 30 ordered pairs, AYUV to 32-bit RGB adds eight and I420 to
// BGRA one. The x formats share the converters of their alpha counterparts because the fourth byte
// sits in the same place.
constexpr FastPath kTransforms[] = {
    {PMF_VIDEO_FORMAT_I420, PMF_VIDEO_FORMAT_YUY2, convert_I420_YUY2},
    {PMF_VIDEO_FORMAT_I420, PMF_VIDEO_FORMAT_UYVY, convert_I420_UYVY},
    {PMF_VIDEO_FORMAT_I420, PMF_VIDEO_FORMAT_AYUV, convert_I420_AYUV},
    {PMF_VIDEO_FORMAT_I420, PMF_VIDEO_FORMAT_Y42B, convert_I420_Y42B},
    {PMF_VIDEO_FORMAT_I420, PMF_VIDEO_FORMAT_Y444, convert_I420_Y444},

    {PMF_VIDEO_FORMAT_YUY2, PMF_VIDEO_FORMAT_I420, convert_YUY2_I420},
    {PMF_VIDEO_FORMAT_YUY2, PMF_VIDEO_FORMAT_UYVY, convert_UYVY_YUY2},
    {PMF_VIDEO_FORMAT_YUY2, PMF_VIDEO_FORMAT_AYUV, convert_YUY2_AYUV},
    {PMF_VIDEO_FORMAT_YUY2, PMF_VIDEO_FORMAT_Y42B, convert_YUY2_Y42B},
    {PMF_VIDEO_FORMAT_YUY2, PMF_VIDEO_FORMAT_Y444, convert_YUY2_Y444},

    {PMF_VIDEO_FORMAT_UYVY, PMF_VIDEO_FORMAT_I420, convert_UYVY_I420},
    {PMF_VIDEO_FORMAT_UYVY, PMF_VIDEO_FORMAT_YUY2, convert_UYVY_YUY2},
    {PMF_VIDEO_FORMAT_UYVY, PMF_VIDEO_FORMAT_AYUV, convert_UYVY_AYUV},
    {PMF_VIDEO_FORMAT_UYVY, PMF_VIDEO_FORMAT_Y42B, convert_UYVY_Y42B},
    {PMF_VIDEO_FORMAT_UYVY, PMF_VIDEO_FORMAT_Y444, convert_UYVY_Y444},

    {PMF_VIDEO_FORMAT_AYUV, PMF_VIDEO_FORMAT_I420, convert_AYUV_I420},
    {PMF_VIDEO_FORMAT_AYUV, PMF_VIDEO_FORMAT_YUY2, convert_AYUV_YUY2},
    {PMF_VIDEO_FORMAT_AYUV, PMF_VIDEO_FORMAT_UYVY, convert_AYUV_UYVY},
    {PMF_VIDEO_FORMAT_AYUV, PMF_VIDEO_FORMAT_Y42B, convert_AYUV_Y42B},
    {PMF_VIDEO_FORMAT_AYUV, PMF_VIDEO_FORMAT_Y444, convert_AYUV_Y444},

    {PMF_VIDEO_FORMAT_Y42B, PMF_VIDEO_FORMAT_I420, convert_Y42B_I420},
    {PMF_VIDEO_FORMAT_Y42B, PMF_VIDEO_FORMAT_YUY2, convert_Y42B_YUY2},
    {PMF_VIDEO_FORMAT_Y42B, PMF_VIDEO_FORMAT_UYVY, convert_Y42B_UYVY},
    {PMF_VIDEO_FORMAT_Y42B, PMF_VIDEO_FORMAT_AYUV, convert_Y42B_AYUV},
    {PMF_VIDEO_FORMAT_Y42B, PMF_VIDEO_FORMAT_Y444, convert_Y42B_Y444},

    {PMF_VIDEO_FORMAT_Y444, PMF_VIDEO_FORMAT_I420, convert_Y444_I420},
    {PMF_VIDEO_FORMAT_Y444, PMF_VIDEO_FORMAT_YUY2, convert_Y444_YUY2},
    {PMF_VIDEO_FORMAT_Y444, PMF_VIDEO_FORMAT_UYVY, convert_Y444_UYVY},
    {PMF_VIDEO_FORMAT_Y444, PMF_VIDEO_FORMAT_AYUV, convert_Y444_AYUV},
    {PMF_VIDEO_FORMAT_Y444, PMF_VIDEO_FORMAT_Y42B, convert_Y444_Y42B},

    {PMF_VIDEO_FORMAT_AYUV, PMF_VIDEO_FORMAT_ARGB, convert_AYUV_ARGB},
    {PMF_VIDEO_FORMAT_AYUV, PMF_VIDEO_FORMAT_BGRA, convert_AYUV_BGRA},
    {PMF_VIDEO_FORMAT_AYUV, PMF_VIDEO_FORMAT_xRGB, convert_AYUV_ARGB},
    {PMF_VIDEO_FORMAT_AYUV, PMF_VIDEO_FORMAT_BGRx, convert_AYUV_BGRA},
    {PMF_VIDEO_FORMAT_AYUV, PMF_VIDEO_FORMAT_ABGR, convert_AYUV_ABGR},
    {PMF_VIDEO_FORMAT_AYUV, PMF_VIDEO_FORMAT_RGBA, convert_AYUV_RGBA},
    {PMF_VIDEO_FORMAT_AYUV, PMF_VIDEO_FORMAT_xBGR, convert_AYUV_ABGR},
    {PMF_VIDEO_FORMAT_AYUV, PMF_VIDEO_FORMAT_RGBx, convert_AYUV_RGBA},

    {PMF_VIDEO_FORMAT_I420, PMF_VIDEO_FORMAT_BGRA, convert_I420_BGRA},
};
// Adding or dropping a row stops the build until the count is changed with it.
static_assert(std::size(kTransforms) == 39);

}  // namespace

// A linear scan in which the first match wins, so a second row for the same pair would never be
// reached. No row has equal formats, so such a pair gives nullptr too.
PictureConvert find_fastpath(PmfVideoFormat from, PmfVideoFormat to) {
  for (const FastPath &row : kTransforms) {
    if (row.from == from && row.to == to)
      return row.convert;
  }
  return nullptr;
}

}  // namespace pmf::cog
