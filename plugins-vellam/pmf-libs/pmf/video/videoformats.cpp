// The table of raw-video formats, one row per format in the order of the enumeration.

#include <pmf/video/videoformats_private.h>

namespace pmf::video {
namespace {

// Builds the table of formats at compile time and answers two lookups on it. Small constexpr
// builders expand the few numbers that differ between related formats into full rows of planes,
// components and caps fields. A static assertion proves that each row stands at the index equal to
// its enumeration value, so find_format can index directly, while find_pixel_format scans the rows
// for matching caps fields. The table is constant, so the lookups share no mutable state.
constexpr int kBE = PMF_BIG_ENDIAN;
constexpr int kLE = PMF_LITTLE_ENDIAN;
constexpr int kHost = PMF_BYTE_ORDER;

// The reference to an array of five takes exactly four characters and the terminator, so a shorter
// code needs padding with spaces, as in "Y16 ", or it does not compile.
constexpr std::uint32_t fourcc(const char (&code)[5]) {
  return PMF_MAKE_FOURCC(code[0], code[1], code[2], code[3]);
}

// Planes: {pixels per group, bytes per group, row alignment, vertical subsampling}.
constexpr Plane kBytePlane{1, 1, 1, 1};  // one byte per sample, every row
// The row alignment of 2 pads an odd height: 5 rows of picture occupy 6 rows of luma, matching the
// 3 chroma rows at two luma rows each.
constexpr Plane kLuma420{1, 1, 2, 1};    // luma (or alpha) of a 4:2:0 format
// One byte covers two pixels, so a width of 5 needs 3 bytes, padded to a stride of 4. A height of
// 5 is rounded up to 6 and halved to 3 rows.
constexpr Plane kChroma420{2, 1, 2, 2};  // one chroma plane of a 4:2:0 format
constexpr Plane kChroma422{2, 1, 1, 1};
constexpr Plane kChroma411{4, 1, 1, 1};
// A height of 5 is rounded up to 8 and divided by 4, giving 2 chroma rows. The luma of these
// formats is kBytePlane, which keeps its 5 rows unpadded.
constexpr Plane kChroma410{4, 1, 4, 4};  // YUV9 and YVU9
constexpr Plane kPacked(std::uint8_t pixels, std::uint8_t bytes) {
  return {pixels, bytes, 1, 1};
}
constexpr std::array<Plane, 4> kOnePlane(Plane p) {
  return {p, {}, {}, {}};
}

// Components: {plane, offset, pixel stride, horizontal and vertical subsampling, depth}.
constexpr Component c8(std::int8_t plane, std::uint8_t offset, std::uint8_t stride,
                       std::uint8_t hsub = 1, std::uint8_t vsub = 1) {
  return {plane, offset, stride, hsub, vsub, 8};
}
// Depth comes first here, and the component is always in plane 0 without vertical subsampling, so
// this fits only single-plane formats.
constexpr Component deep(std::uint8_t depth, std::uint8_t offset, std::uint8_t stride,
                         std::uint8_t hsub = 1) {
  return {0, offset, stride, hsub, 1, depth};
}

constexpr PixelCaps kNoPixelCaps{};

// Rows of the 4-byte packed formats, with the offsets of R, G, B (or Y, U, V) and A (-1: none).
constexpr FormatInfo packed32(PmfVideoFormat format, std::uint8_t kind, MediaType media,
                              std::uint32_t code, PixelCaps pixel, int c0, int c1, int c2, int a) {
  // The sign of a is tested before the cast to an unsigned byte; cast first, -1 would become
  // offset 255 instead of selecting kNone.
  return {format,
          kind,
          media,
          code,
          pixel,
          1,
          kOnePlane(kPacked(1, 4)),
          {c8(0, std::uint8_t(c0), 4), c8(0, std::uint8_t(c1), 4), c8(0, std::uint8_t(c2), 4),
           a < 0 ? kNone : c8(0, std::uint8_t(a), 4)}};
}
constexpr FormatInfo rgb32(PmfVideoFormat format, PixelCaps pixel, int r, int g, int b, int a) {
  // The alpha offset also decides the alpha flag, so the kind and the fourth component cannot
  // disagree. Offsets and masks must be kept in step by hand: read as a big-endian word, byte 0 is
  // the top byte, so RGBx has red at offset 0 and red mask 0xff000000.
  return packed32(format, a < 0 ? kRgb : kRgb | kAlpha, MediaType::Rgb, 0, pixel, r, g, b, a);
}
constexpr FormatInfo packed24(PmfVideoFormat format, std::uint8_t kind, MediaType media,
                              std::uint32_t code, PixelCaps pixel, int c0, int c1, int c2) {
  return {
      format,
      kind,
      media,
      code,
      pixel,
      1,
      kOnePlane(kPacked(1, 3)),
      {c8(0, std::uint8_t(c0), 3), c8(0, std::uint8_t(c1), 3), c8(0, std::uint8_t(c2), 3), kNone}};
}
// 4:2:2 packed pairs of 4 bytes, with the offsets of Y0, U and V in the pair.
constexpr FormatInfo yuv422_packed(PmfVideoFormat format, const char (&code)[5], int y, int u,
                                   int v) {
  // Luma repeats every 2 bytes and each chroma every 4. For YUY2 with offsets 0, 1, 3 the pair
  // reads Y0 U Y1 V, with Y1 found at 0 + 2.
  return {format,
          kYuv,
          MediaType::Yuv,
          fourcc(code),
          kNoPixelCaps,
          1,
          kOnePlane(kPacked(2, 4)),
          {c8(0, std::uint8_t(y), 2), c8(0, std::uint8_t(u), 4, 2), c8(0, std::uint8_t(v), 4, 2),
           kNone}};
}
// Three-plane YUV with chroma planes of |chroma| layout; |swap| puts V's plane before U's.
constexpr FormatInfo yuv_planar(PmfVideoFormat format, const char (&code)[5], Plane luma,
                                Plane chroma, std::uint8_t hsub, std::uint8_t vsub, bool swap) {
  // Components stay in the order Y, U, V whatever the memory order; swap changes only the plane
  // number they point to. In YV12 component 1 is still U, but lies in plane 2.
  return {
      format,
      kYuv,
      MediaType::Yuv,
      fourcc(code),
      kNoPixelCaps,
      3,
      {luma, chroma, chroma, {}},
      {c8(0, 0, 1), c8(swap ? 2 : 1, 0, 1, hsub, vsub), c8(swap ? 1 : 2, 0, 1, hsub, vsub), kNone}};
}
// Luma plane and one plane of interleaved chroma pairs; |u| is U's offset in the pair.
constexpr FormatInfo yuv_semi_planar(PmfVideoFormat format, const char (&code)[5], int u) {
  // The two chroma offsets are always 0 and 1 in some order, so V's is 1 - u: NV12 passes 0 and
  // gets V at 1, NV21 passes 1 and gets V at 0. A width of 5 needs 3 pairs, 6 bytes, padded to a
  // stride of 8.
  return {
      format,
      kYuv,
      MediaType::Yuv,
      fourcc(code),
      kNoPixelCaps,
      2,
      {kLuma420, Plane{2, 2, 2, 2}, {}, {}},
      {c8(0, 0, 1), c8(1, std::uint8_t(u), 2, 2, 2), c8(1, std::uint8_t(1 - u), 2, 2, 2), kNone}};
}
// One-component formats: gray levels and palette indices.
constexpr FormatInfo single(PmfVideoFormat format, std::uint8_t kind, MediaType media,
                            std::uint32_t code, PixelCaps pixel, std::uint8_t bytes) {
  // The byte count gives the plane's group size, the pixel stride and the depth at once: 2 bytes
  // make 16 bits.
  return {format,
          kind,
          media,
          code,
          pixel,
          1,
          kOnePlane(kPacked(1, bytes)),
          {deep(std::uint8_t(8 * bytes), 0, bytes), kNone, kNone, kNone}};
}
// 16-bit RGB words: all three components share the word.
constexpr FormatInfo rgb16(PmfVideoFormat format, PixelCaps pixel, std::uint8_t green_depth) {
  // The offset is that of the whole word for each component; the masks in the caps tell the fields
  // apart. Only green varies in depth: 5 + 6 + 5 gives caps depth 16, 5 + 5 + 5 gives 15.
  return {format,
          kRgb,
          MediaType::Rgb,
          0,
          pixel,
          1,
          kOnePlane(kPacked(1, 2)),
          {deep(5, 0, 2), deep(green_depth, 0, 2), deep(5, 0, 2), kNone}};
}
// 10-bit 4:2:2 formats whose samples are bit fields: no byte offsets or pixel strides.
constexpr FormatInfo bit_packed(PmfVideoFormat format, const char (&code)[5], Plane plane) {
  // A pixel stride of 0 marks samples that cannot be addressed by byte, which makes the region
  // copy move whole groups. The plane still gives a valid stride: UYVP at width 3 takes 2 groups
  // of 5 bytes, padded from 10 to 12.
  return {format,           kYuv,
          MediaType::Yuv,   fourcc(code),
          kNoPixelCaps,     1,
          kOnePlane(plane), {deep(10, 0, 0), deep(10, 0, 0, 2), deep(10, 0, 0, 2), kNone}};
}
// Four 16-bit samples per pixel, alpha first.
constexpr FormatInfo packed64(PmfVideoFormat format, std::uint8_t kind, MediaType media,
                              std::uint32_t code, PixelCaps pixel) {
  // Alpha takes bytes 0 and 1 but is component 3, as in the other formats with alpha, so the
  // offsets run 2, 4, 6, 0.
  return {format,
          kind,
          media,
          code,
          pixel,
          1,
          kOnePlane(kPacked(1, 8)),
          {deep(16, 2, 8), deep(16, 4, 8), deep(16, 6, 8), deep(16, 0, 8)}};
}

using F = PmfVideoFormat;

// The size follows from the last enumerator named here, so a format added after it needs this
// bound changed as well as a new row. The UNKNOWN row has no planes and only fills index 0,
// keeping the other rows at their own values.
constexpr std::array<FormatInfo, PMF_VIDEO_FORMAT_r210 + 1> kFormats{{
    {PMF_VIDEO_FORMAT_UNKNOWN,
     0,
     MediaType::Yuv,
     0,
     kNoPixelCaps,
     0,
     {},
     {kNone, kNone, kNone, kNone}},
    yuv_planar(PMF_VIDEO_FORMAT_I420, "I420", kLuma420, kChroma420, 2, 2, false),
    yuv_planar(PMF_VIDEO_FORMAT_YV12, "YV12", kLuma420, kChroma420, 2, 2, true),
    yuv422_packed(PMF_VIDEO_FORMAT_YUY2, "YUY2", 0, 1, 3),
    yuv422_packed(PMF_VIDEO_FORMAT_UYVY, "UYVY", 1, 0, 2),
    packed32(PMF_VIDEO_FORMAT_AYUV, kYuv | kAlpha, MediaType::Yuv, fourcc("AYUV"), kNoPixelCaps, 1,
             2, 3, 0),
    rgb32(PMF_VIDEO_FORMAT_RGBx, {32, 24, kBE, 0xff000000, 0x00ff0000, 0x0000ff00, 0}, 0, 1, 2, -1),
    rgb32(PMF_VIDEO_FORMAT_BGRx, {32, 24, kBE, 0x0000ff00, 0x00ff0000, 0xff000000, 0}, 2, 1, 0, -1),
    rgb32(PMF_VIDEO_FORMAT_xRGB, {32, 24, kBE, 0x00ff0000, 0x0000ff00, 0x000000ff, 0}, 1, 2, 3, -1),
    rgb32(PMF_VIDEO_FORMAT_xBGR, {32, 24, kBE, 0x000000ff, 0x0000ff00, 0x00ff0000, 0}, 3, 2, 1, -1),
    rgb32(PMF_VIDEO_FORMAT_RGBA, {32, 32, kBE, 0xff000000, 0x00ff0000, 0x0000ff00, 0x000000ff}, 0,
          1, 2, 3),
    rgb32(PMF_VIDEO_FORMAT_BGRA, {32, 32, kBE, 0x0000ff00, 0x00ff0000, 0xff000000, 0x000000ff}, 2,
          1, 0, 3),
    rgb32(PMF_VIDEO_FORMAT_ARGB, {32, 32, kBE, 0x00ff0000, 0x0000ff00, 0x000000ff, 0xff000000}, 1,
          2, 3, 0),
    rgb32(PMF_VIDEO_FORMAT_ABGR, {32, 32, kBE, 0x000000ff, 0x0000ff00, 0x00ff0000, 0xff000000}, 3,
          2, 1, 0),
    packed24(PMF_VIDEO_FORMAT_RGB, kRgb, MediaType::Rgb, 0,
             {24, 24, kBE, 0x00ff0000, 0x0000ff00, 0x000000ff, 0}, 0, 1, 2),
    packed24(PMF_VIDEO_FORMAT_BGR, kRgb, MediaType::Rgb, 0,
             {24, 24, kBE, 0x000000ff, 0x0000ff00, 0x00ff0000, 0}, 2, 1, 0),
    yuv_planar(PMF_VIDEO_FORMAT_Y41B, "Y41B", kBytePlane, kChroma411, 4, 1, false),
    yuv_planar(PMF_VIDEO_FORMAT_Y42B, "Y42B", kBytePlane, kChroma422, 2, 1, false),
    yuv422_packed(PMF_VIDEO_FORMAT_YVYU, "YVYU", 0, 3, 1),
    yuv_planar(PMF_VIDEO_FORMAT_Y444, "Y444", kBytePlane, kBytePlane, 1, 1, false),
    bit_packed(PMF_VIDEO_FORMAT_v210, "v210", kPacked(48, 128)),
    {PMF_VIDEO_FORMAT_v216,
     kYuv,
     MediaType::Yuv,
     fourcc("v216"),
     kNoPixelCaps,
     1,
     kOnePlane(kPacked(2, 8)),
     {deep(16, 2, 4), deep(16, 0, 8, 2), deep(16, 4, 8, 2), kNone}},
    yuv_semi_planar(PMF_VIDEO_FORMAT_NV12, "NV12", 0),
    yuv_semi_planar(PMF_VIDEO_FORMAT_NV21, "NV21", 1),
    single(PMF_VIDEO_FORMAT_GRAY8, kGray, MediaType::Gray, 0, {8, 8, 0, 0, 0, 0, 0}, 1),
    single(PMF_VIDEO_FORMAT_GRAY16_BE, kGray, MediaType::Gray, 0, {16, 16, kBE, 0, 0, 0, 0}, 2),
    single(PMF_VIDEO_FORMAT_GRAY16_LE, kGray, MediaType::Gray, 0, {16, 16, kLE, 0, 0, 0, 0}, 2),
    packed24(PMF_VIDEO_FORMAT_v308, kYuv, MediaType::Yuv, fourcc("v308"), kNoPixelCaps, 0, 1, 2),
    single(PMF_VIDEO_FORMAT_Y800, kYuv | kGray, MediaType::Yuv, fourcc("Y800"), kNoPixelCaps, 1),
    single(PMF_VIDEO_FORMAT_Y16, kYuv | kGray, MediaType::Yuv, fourcc("Y16 "), kNoPixelCaps, 2),
    rgb16(PMF_VIDEO_FORMAT_RGB16, {16, 16, kHost, 0xf800, 0x07e0, 0x001f, 0}, 6),
    rgb16(PMF_VIDEO_FORMAT_BGR16, {16, 16, kHost, 0x001f, 0x07e0, 0xf800, 0}, 6),
    rgb16(PMF_VIDEO_FORMAT_RGB15, {16, 15, kHost, 0x7c00, 0x03e0, 0x001f, 0}, 5),
    rgb16(PMF_VIDEO_FORMAT_BGR15, {16, 15, kHost, 0x001f, 0x03e0, 0x7c00, 0}, 5),
    bit_packed(PMF_VIDEO_FORMAT_UYVP, "UYVP", kPacked(2, 5)),
    {PMF_VIDEO_FORMAT_A420,
     kYuv | kAlpha,
     MediaType::Yuv,
     fourcc("A420"),
     kNoPixelCaps,
     4,
     {kLuma420, kChroma420, kChroma420, kLuma420},
     {c8(0, 0, 1), c8(1, 0, 1, 2, 2), c8(2, 0, 1, 2, 2), c8(3, 0, 1)}},
    single(PMF_VIDEO_FORMAT_RGB8_PALETTED, kRgb | kAlpha, MediaType::Rgb, 0, {8, 8, 0, 0, 0, 0, 0},
           1),
    yuv_planar(PMF_VIDEO_FORMAT_YUV9, "YUV9", kBytePlane, kChroma410, 4, 4, false),
    yuv_planar(PMF_VIDEO_FORMAT_YVU9, "YVU9", kBytePlane, kChroma410, 4, 4, true),
    {PMF_VIDEO_FORMAT_IYU1,
     kYuv,
     MediaType::Yuv,
     fourcc("IYU1"),
     kNoPixelCaps,
     1,
     kOnePlane(kPacked(4, 6)),
     {c8(0, 1, 0), c8(0, 0, 6, 4), c8(0, 3, 6, 4), kNone}},
    packed64(PMF_VIDEO_FORMAT_ARGB64, kRgb | kAlpha, MediaType::Rgb, 0,
             {64, 64, kBE, 0x00ff0000, 0x0000ff00, 0x000000ff, 0xff000000}),
    packed64(PMF_VIDEO_FORMAT_AYUV64, kYuv | kAlpha, MediaType::Yuv, fourcc("AY64"), kNoPixelCaps),
    {PMF_VIDEO_FORMAT_r210,
     kRgb,
     MediaType::Rgb,
     0,
     {32, 30, kBE, 0x3ff00000, 0x000ffc00, 0x000003ff, 0},
     1,
     kOnePlane(kPacked(1, 4)),
     {deep(10, 0, 4), deep(10, 0, 4), deep(10, 0, 4), kNone}},
}};

constexpr bool rows_in_enum_order() {
  for (std::size_t i = 0; i < kFormats.size(); ++i) {
    // A row left out at the end is caught too: the array fills it with zeros, and its format 0
    // does not equal its index.
    if (kFormats[i].format != static_cast<F>(i))
      return false;
  }
  return true;
}
static_assert(rows_in_enum_order(), "one row per format, in the order of the enumeration");

// Compares from the general to the specific: media type, bits per pixel and depth must agree, then
// byte order and masks where the row defines them. Depth separates xRGB (24) from ARGB (32), whose
// colour masks are equal.
bool same_pixel_caps(const FormatInfo &row, MediaType media_type, const PixelCaps &pixel) {
  const PixelCaps &want = row.pixel;
  if (row.media_type != media_type || want.bpp != pixel.bpp || want.depth != pixel.depth)
    return false;
  // Zero in the row means that byte order does not matter, as for one-byte samples, so whatever
  // the caller passes is accepted. The 16-bit gray rows do set it, and differ from each other in
  // nothing else.
  if (want.endianness != 0 && want.endianness != pixel.endianness)
    return false;
  // A row without a red mask, gray or paletted, is settled by the fields above, and the caller's
  // masks are ignored.
  if (want.red_mask == 0)
    return true;
  // The alpha mask counts only for rows flagged with alpha, so an RGBx caller may leave any value
  // in it.
  return want.red_mask == pixel.red_mask && want.green_mask == pixel.green_mask &&
         want.blue_mask == pixel.blue_mask &&
         (!(row.kind & kAlpha) || want.alpha_mask == pixel.alpha_mask);
}

}  // namespace

const FormatInfo *find_format(PmfVideoFormat format) {
  // The upper bound is the table size, so a value cast from an arbitrary integer gives nullptr
  // rather than a read outside the array.
  if (format <= PMF_VIDEO_FORMAT_UNKNOWN || format >= static_cast<F>(kFormats.size()))
    return nullptr;
  return &kFormats[format];
}

PmfVideoFormat find_pixel_format(MediaType media_type, const PixelCaps &pixel) {
  // The first matching row in table order wins, so a new row whose caps fields equal those of an
  // earlier one would never be returned.
  for (const FormatInfo &row : kFormats) {
    if (row.format != PMF_VIDEO_FORMAT_UNKNOWN && same_pixel_caps(row, media_type, pixel))
      return row.format;
  }
  return PMF_VIDEO_FORMAT_UNKNOWN;
}

}  // namespace pmf::video
