// The line formats: memory layouts of packed pixels, planes and groups, the rules of the
// 15- and 16-bit RGB words and of palette indices, chroma of 4-pixel groups and of 4:2:0
// and 4:1:0 lines, and pack-then-unpack round trips of every format at every tail length.

#include "tests/libs/pmf/colorspace/colorspace_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace pmf::colorspace::test {
namespace {

// Four bytes in the working line's order, with no padding, so Lines can memcpy whole vectors of
// pixels to and from line samples. A wider, reordered or additional member would break both
// copies.
struct Pixel {
  std::uint8_t a, c1, c2, c3;
  bool operator==(const Pixel &) const = default;
};

// The casts to int make the components print as numbers; a uint8_t would go to the stream as a
// character. GoogleTest finds this overload by argument-dependent lookup when a comparison fails.
void PrintTo(const Pixel &p, std::ostream *os) {
  *os << "(" << int(p.a) << ", " << int(p.c1) << ", " << int(p.c2) << ", " << int(p.c3) << ")";
}

// Packs and unpacks lines of one format through the converter's routines.
class Lines {
 public:
  // make_convert takes the destination format first, so pack_ goes from the working format to the
  // tested one and unpack_ goes back. Both work on the same frame_ and must agree on its width and
  // height.
  Lines(PmfVideoFormat format, int width, int height)
      : width_(width),
        pack_(make_convert(format, working_format(format), width, height)),
        unpack_(make_convert(working_format(format), format, width, height)),
        frame_(make_frame(format, width, height)) {
    // For a format with a palette, the indices that pack_ writes mean something only with its own
    // palette. The reading converter gets the same table, or the colours would not come back.
    if (const guint32 *palette = colorspace_convert_get_palette(pack_.get()))
      colorspace_convert_set_palette(unpack_.get(), palette);
  }

  // The vector may hold at most width_ + kLineSpare pixels, as the copy does not check; samples it
  // does not cover stay zero. For formats whose lines share chroma, the order of the calls for
  // different j can decide what the frame holds.
  void pack(int j, const std::vector<Pixel> &pixels) {
    std::vector<std::uint8_t> line((width_ + kLineSpare) * 4, 0);
    std::memcpy(line.data(), pixels.data(), 4 * pixels.size());
    pack_->putline(pack_.get(), frame_.data(), line.data(), j);
  }
  // Reads line j as the frame stands now, so lines that share its chroma must be packed first. The
  // routine gets a buffer with spare pixels past the width, and only the first width_ pixels are
  // returned.
  std::vector<Pixel> unpack(int j) {
    std::vector<std::uint8_t> line((width_ + kLineSpare) * 4, 0);
    unpack_->getline(unpack_.get(), line.data(), frame_.data(), j);
    std::vector<Pixel> pixels(width_);
    std::memcpy(pixels.data(), line.data(), 4 * pixels.size());
    return pixels;
  }
  // The first |n| bytes of row |row| of component |c|.
  std::vector<std::uint8_t> row(int c, int row, int n) const {
    // unpack_ is the converter that has the tested format as its source, so its source layout
    // locates the row. Nothing checks that n bytes exist from there on.
    const std::uint8_t *start = src_row(unpack_.get(), frame_.data(), c, row);
    return {start, start + n};
  }
  // The reference lets a test set raw bytes without packing. Assigning a new vector also replaces
  // its size, so it must still cover everything getline reads for this format and size.
  std::vector<std::uint8_t> &frame() { return frame_; }

 private:
  int width_;
  ConvertPtr pack_;
  ConvertPtr unpack_;
  // Destination of pack_ and source of unpack_; this is the only state that passes from one to the
  // other.
  std::vector<std::uint8_t> frame_;
};

// --- layouts ----------------------------------------------------------------------------------

struct LayoutCase {
  // The number of pixels is also the width of the one-line frame, so the choice of pixels decides
  // whether the line ends inside a pair or group.
  PmfVideoFormat format;
  std::vector<Pixel> pixels;
  // Expected first bytes of row 0 of components 0 to 3 (empty: not checked).
  std::vector<std::vector<std::uint8_t>> rows;
};

void PrintTo(const LayoutCase &c, std::ostream *os) {
  *os << format_name(c.format);
}

// Three pixels: a pair whose chroma averages without remainder, and a lone last pixel.
const std::vector<Pixel> kPairAndOne = {
    {255, 10, 100, 200}, {255, 20, 102, 202}, {255, 30, 50, 60}};
// Seven pixels: a group of four and a tail of three.
const std::vector<Pixel> kGroupAndThree = {{255, 1, 10, 100}, {255, 2, 11, 101}, {255, 3, 12, 102},
                                           {255, 4, 13, 104}, {255, 5, 20, 200}, {255, 6, 21, 202},
                                           {255, 7, 23, 203}};
// Four different values, so that a component in the wrong place changes the expected bytes.
const std::vector<Pixel> kOne = {{1, 2, 3, 4}};

// Worked chroma: the pair gives (100 + 102) / 2 = 101 and the lone pixel keeps 50, with its luma
// 30 written twice where a packed pair needs two. The group's U sum is 10 + 11 + 12 + 13 = 46,
// giving 48 >> 2 = 12 with rounding and 46 >> 2 = 11 without. The tail's sum 64 gives 21 either
// way, but its V sum 605 gives 606 / 3 = 202 or 605 / 3 = 201. The RGB16 word is 16 << 11 | 17 <<
// 5 | 1 = 0x8221, stored low byte first.
const LayoutCase kLayouts[] = {
    {PMF_VIDEO_FORMAT_YUY2, kPairAndOne, {{10, 101, 20, 201, 30, 50, 30, 60}}},
    {PMF_VIDEO_FORMAT_UYVY, kPairAndOne, {{101, 10, 201, 20, 50, 30, 60, 30}}},
    {PMF_VIDEO_FORMAT_YVYU, kPairAndOne, {{10, 201, 20, 101, 30, 60, 30, 50}}},
    {PMF_VIDEO_FORMAT_I420, kPairAndOne, {{10, 20, 30}, {101, 50}, {201, 60}}},
    {PMF_VIDEO_FORMAT_YV12, kPairAndOne, {{10, 20, 30}, {101, 50}, {201, 60}}},
    {PMF_VIDEO_FORMAT_Y42B, kPairAndOne, {{10, 20, 30}, {101, 50}, {201, 60}}},
    {PMF_VIDEO_FORMAT_NV12, kPairAndOne, {{10, 20, 30}, {101, 201, 50, 60}}},
    {PMF_VIDEO_FORMAT_NV21, kPairAndOne, {{10, 20, 30}, {}, {201, 101, 60, 50}}},
    {PMF_VIDEO_FORMAT_A420,
     {{7, 10, 100, 200}, {8, 20, 102, 202}, {9, 30, 50, 60}},
     {{10, 20, 30}, {101, 50}, {201, 60}, {7, 8, 9}}},
    {PMF_VIDEO_FORMAT_Y444, kPairAndOne, {{10, 20, 30}, {100, 102, 50}, {200, 202, 60}}},
    // Groups of four: (sum + 2) >> 2; a tail of three: (sum + 1) / 3.
    {PMF_VIDEO_FORMAT_Y41B, kGroupAndThree, {{1, 2, 3, 4, 5, 6, 7}, {12, 21}, {102, 202}}},
    // Without rounding: sum >> 2 and sum / 3.
    {PMF_VIDEO_FORMAT_YUV9, kGroupAndThree, {{1, 2, 3, 4, 5, 6, 7}, {11, 21}, {101, 201}}},
    {PMF_VIDEO_FORMAT_YVU9, kGroupAndThree, {{1, 2, 3, 4, 5, 6, 7}, {11, 21}, {101, 201}}},
    // U Y0 Y1 V Y2 Y3 per group; the tail of three leaves its fourth luma place alone.
    {PMF_VIDEO_FORMAT_IYU1, kGroupAndThree, {{11, 1, 2, 101, 3, 4, 21, 5, 6, 201, 7, 0}}},
    {PMF_VIDEO_FORMAT_AYUV, kOne, {{1, 2, 3, 4}}},
    {PMF_VIDEO_FORMAT_ARGB, kOne, {{1, 2, 3, 4}}},
    {PMF_VIDEO_FORMAT_xRGB, kOne, {{1, 2, 3, 4}}},
    {PMF_VIDEO_FORMAT_RGBA, kOne, {{2, 3, 4, 1}}},
    {PMF_VIDEO_FORMAT_RGBx, kOne, {{2, 3, 4, 1}}},
    {PMF_VIDEO_FORMAT_BGRA, kOne, {{4, 3, 2, 1}}},
    {PMF_VIDEO_FORMAT_BGRx, kOne, {{4, 3, 2, 1}}},
    {PMF_VIDEO_FORMAT_ABGR, kOne, {{1, 4, 3, 2}}},
    {PMF_VIDEO_FORMAT_xBGR, kOne, {{1, 4, 3, 2}}},
    {PMF_VIDEO_FORMAT_RGB, kOne, {{2, 3, 4}}},
    {PMF_VIDEO_FORMAT_BGR, kOne, {{4, 3, 2}}},
    {PMF_VIDEO_FORMAT_v308, kOne, {{2, 3, 4}}},
    {PMF_VIDEO_FORMAT_Y800, {{255, 0x9a, 1, 2}}, {{0x9a}}},
    // 16-bit words, little-endian on this machine.
    {PMF_VIDEO_FORMAT_Y16, {{255, 0x9a, 1, 2}}, {{0x00, 0x9a}}},
    // R = 0x80, G = 0x44, B = 0x08: fields 16, 17 (6 bits) or 8 (5 bits), 1.
    {PMF_VIDEO_FORMAT_RGB16, {{255, 0x80, 0x44, 0x08}}, {{0x21, 0x82}}},
    {PMF_VIDEO_FORMAT_BGR16, {{255, 0x80, 0x44, 0x08}}, {{0x30, 0x0a}}},
    {PMF_VIDEO_FORMAT_RGB15, {{255, 0x80, 0x44, 0x08}}, {{0x01, 0x41}}},
    {PMF_VIDEO_FORMAT_BGR15, {{255, 0x80, 0x44, 0x08}}, {{0x10, 0x05}}},
};

class LayoutTest : public testing::TestWithParam<LayoutCase> {};

TEST_P(LayoutTest, PackWritesTheFormatsBytes) {
  // The word formats are expected low byte first, so a big-endian build stops here instead of
  // failing on the table's bytes.
  static_assert(G_BYTE_ORDER == G_LITTLE_ENDIAN, "expected bytes are little-endian words");
  const LayoutCase &c = GetParam();
  Lines lines(c.format, static_cast<int>(c.pixels.size()), 1);
  lines.pack(0, c.pixels);
  for (std::size_t component = 0; component < c.rows.size(); ++component) {
    const std::vector<std::uint8_t> &want = c.rows[component];
    if (!want.empty()) {
      EXPECT_EQ(lines.row(static_cast<int>(component), 0, static_cast<int>(want.size())), want)
          << "component " << component;
    }
  }
}

// The format name is the test name, and GoogleTest needs unique names within a suite. A second
// case for a format already in kLayouts would need a different name generator.
INSTANTIATE_TEST_SUITE_P(Formats, LayoutTest, testing::ValuesIn(kLayouts),
                         [](const testing::TestParamInfo<LayoutCase> &param) {
                           return format_name(param.param.format);
                         });

TEST(LineUnpack, PairsShareTheirChromaAndALonePixelKeepsItsOwn) {
  for (PmfVideoFormat format :
       {PMF_VIDEO_FORMAT_YUY2, PMF_VIDEO_FORMAT_UYVY, PMF_VIDEO_FORMAT_YVYU, PMF_VIDEO_FORMAT_I420,
        PMF_VIDEO_FORMAT_Y42B, PMF_VIDEO_FORMAT_NV12, PMF_VIDEO_FORMAT_NV21}) {
    Lines lines(format, 3, 1);
    lines.pack(0, kPairAndOne);
    // The shared chroma is repeated, not interpolated: both pixels of the pair read 101 and 201,
    // although 100, 102 and 200, 202 went in. The third pixel has no partner and gets 50 and 60
    // back exactly.
    const std::vector<Pixel> want = {{255, 10, 101, 201}, {255, 20, 101, 201}, {255, 30, 50, 60}};
    EXPECT_EQ(lines.unpack(0), want) << format_name(format);
  }
}

TEST(LineUnpack, GroupsOfFourShareTheirChroma) {
  Lines lines(PMF_VIDEO_FORMAT_IYU1, 7, 1);
  lines.pack(0, kGroupAndThree);
  // IYU1 averages without rounding: 407 >> 2 = 101 for the first group's V and 605 / 3 = 201 for
  // the tail's. Each pixel of a group then reads that one value.
  const std::vector<Pixel> want = {{255, 1, 11, 101}, {255, 2, 11, 101}, {255, 3, 11, 101},
                                   {255, 4, 11, 101}, {255, 5, 21, 201}, {255, 6, 21, 201},
                                   {255, 7, 21, 201}};
  EXPECT_EQ(lines.unpack(0), want);
}

TEST(LineUnpack, LumaOnlyFormatsGiveNeutralChroma) {
  for (PmfVideoFormat format : {PMF_VIDEO_FORMAT_Y800, PMF_VIDEO_FORMAT_Y16}) {
    Lines lines(format, 2, 1);
    // The chroma values 1 to 4 differ from 128, so the test fails if any of them survives the
    // trip.
    lines.pack(0, {{255, 16, 1, 2}, {255, 235, 3, 4}});
    const std::vector<Pixel> want = {{255, 16, 128, 128}, {255, 235, 128, 128}};
    EXPECT_EQ(lines.unpack(0), want) << format_name(format);
  }
}

// --- RGB words and palette indices ------------------------------------------------------------

TEST(RgbWords, UnpackShiftsWithoutReplicatingLowBits) {
  Lines rgb16(PMF_VIDEO_FORMAT_RGB16, 1, 1);
  // All sixteen bits are set: the 5-bit fields give 31 << 3 = 248 and the 6-bit green gives 63 <<
  // 2 = 252, where replicating the top bits would give 255. In the 15-bit case below, the set top
  // bit belongs to no field and must not affect the result.
  rgb16.frame() = {0xff, 0xff, 0, 0};
  EXPECT_EQ(rgb16.unpack(0), std::vector<Pixel>({{255, 248, 252, 248}}));
  Lines rgb15(PMF_VIDEO_FORMAT_RGB15, 1, 1);
  rgb15.frame() = {0xff, 0xff, 0, 0};
  EXPECT_EQ(rgb15.unpack(0), std::vector<Pixel>({{255, 248, 248, 248}}));
}

TEST(RgbWords, FifteenBitPacksLeaveTheTopBitClear) {
  for (PmfVideoFormat format : {PMF_VIDEO_FORMAT_RGB15, PMF_VIDEO_FORMAT_BGR15}) {
    Lines lines(format, 1, 1);
    lines.pack(0, {{255, 255, 255, 255}});
    // Three full 5-bit fields make 0x7fff, even though the alpha passed in is 255.
    EXPECT_EQ(lines.row(0, 0, 2), std::vector<std::uint8_t>({0xff, 0x7f})) << format_name(format);
  }
}

TEST(PaletteIndex, MostlyTransparentPixelsTakeTheTransparentEntry) {
  struct Case {
    Pixel pixel;
    std::uint8_t index;
  };
  // Alpha 127 still selects entry 216, while 128 selects a colour. The colour indices fit 36 * r +
  // 6 * g + b with levels from 0 to 5: red 46 is level 0 and red 47 level 1, index 36; green 94 is
  // level 2, index 12; white is 180 + 30 + 5 = 215.
  const Case cases[] = {
      {{127, 255, 255, 255}, 216}, {{0, 0, 0, 0}, 216},         {{128, 46, 0, 0}, 0},
      {{128, 47, 0, 0}, 36},       {{255, 255, 0, 0}, 180},     {{255, 0, 94, 0}, 12},
      {{255, 0, 0, 255}, 5},       {{255, 255, 255, 255}, 215},
  };
  for (const Case &c : cases) {
    Lines lines(PMF_VIDEO_FORMAT_RGB8_PALETTED, 1, 1);
    lines.pack(0, {c.pixel});
    EXPECT_EQ(lines.row(0, 0, 1)[0], c.index) << int(c.pixel.a) << " " << int(c.pixel.c1);
  }
}

TEST(PaletteIndex, UnpackLooksUpTheSourcePalette) {
  auto convert = make_convert(PMF_VIDEO_FORMAT_ARGB, PMF_VIDEO_FORMAT_RGB8_PALETTED, 2, 1);
  // Entries are words with alpha in the top byte, then R, G and B. The unused ones stay zero, so a
  // lookup at a wrong index cannot match the expected bytes.
  std::array<guint32, 256> palette{};
  palette[3] = 0x80102030;
  palette[200] = 0xff405060;
  colorspace_convert_set_palette(convert.get(), palette.data());
  const std::vector<std::uint8_t> src = {3, 200, 0, 0};
  std::vector<std::uint8_t> line((2 + kLineSpare) * 4, 0);
  // Calls the routine directly because Lines would install the packing converter's palette instead
  // of this one.
  convert->getline(convert.get(), line.data(), src.data(), 0);
  EXPECT_EQ(std::vector<std::uint8_t>(line.begin(), line.begin() + 8),
            std::vector<std::uint8_t>({0x80, 0x10, 0x20, 0x30, 0xff, 0x40, 0x50, 0x60}));
}

// --- chroma of several lines ------------------------------------------------------------------

TEST(ChromaRows, FourTwoZeroRowsHoldTheLaterLineOfTheirPair) {
  for (PmfVideoFormat format :
       {PMF_VIDEO_FORMAT_I420, PMF_VIDEO_FORMAT_NV12, PMF_VIDEO_FORMAT_A420}) {
    Lines lines(format, 2, 3);
    lines.pack(0, {{255, 1, 10, 110}, {255, 2, 10, 110}});
    lines.pack(1, {{255, 3, 20, 120}, {255, 4, 20, 120}});
    lines.pack(2, {{255, 5, 30, 130}, {255, 6, 30, 130}});
    EXPECT_EQ(lines.unpack(0)[0], (Pixel{255, 1, 20, 120})) << format_name(format);
    EXPECT_EQ(lines.unpack(2)[1], (Pixel{255, 6, 30, 130})) << format_name(format);
  }
}

TEST(ChromaRows, FourByFourBlocksTakeTheChromaOfTheirFirstLine) {
  Lines lines(PMF_VIDEO_FORMAT_YUV9, 4, 5);
  for (int j = 0; j < 5; ++j) {
    const auto c = static_cast<std::uint8_t>(10 * (j + 1));
    lines.pack(j, std::vector<Pixel>(4, {255, 16, c, c}));
  }
  for (int j = 0; j < 4; ++j) {
    EXPECT_EQ(lines.unpack(j)[3], (Pixel{255, 16, 10, 10})) << "line " << j;
  }
  EXPECT_EQ(lines.unpack(4)[0], (Pixel{255, 16, 50, 50}));
}

// --- round trips ------------------------------------------------------------------------------

// Whether the format keeps the working line's alpha.
bool keeps_alpha(PmfVideoFormat format) {
  // The formats with an x count too, because their fourth byte takes the working line's alpha, as
  // the layout table shows for xRGB. A format missing here is tested with alpha 255 only.
  switch (format) {
    case PMF_VIDEO_FORMAT_AYUV:
    case PMF_VIDEO_FORMAT_RGBx:
    case PMF_VIDEO_FORMAT_BGRx:
    case PMF_VIDEO_FORMAT_xRGB:
    case PMF_VIDEO_FORMAT_xBGR:
    case PMF_VIDEO_FORMAT_RGBA:
    case PMF_VIDEO_FORMAT_BGRA:
    case PMF_VIDEO_FORMAT_ARGB:
    case PMF_VIDEO_FORMAT_ABGR:
    case PMF_VIDEO_FORMAT_A420:
    case PMF_VIDEO_FORMAT_ARGB64:
    case PMF_VIDEO_FORMAT_AYUV64:
      return true;
    default:
      return false;
  }
}

// A pixel the format stores without loss: RGB levels its words or palette can hold, chroma
// constant over each 4 x 4 block (so every subsampling keeps it), neutral chroma for luma
// formats.
Pixel storable_pixel(PmfVideoFormat format, int i, int j, std::mt19937 &random) {
  auto r = [&] { return static_cast<std::uint8_t>(random()); };
  // Seeded from the block's position alone, so each pixel of a 4 x 4 block restarts the generator
  // and draws the same two chroma values. The caller's generator could not do this, since it moves
  // on with each pixel.
  std::mt19937 block_random(static_cast<unsigned>((i / 4) * 7919 + j / 4));
  auto block = [&] { return static_cast<std::uint8_t>(block_random()); };
  const std::uint8_t a = keeps_alpha(format) ? r() : 255;
  switch (format) {
    case PMF_VIDEO_FORMAT_RGB16:
    case PMF_VIDEO_FORMAT_BGR16:
      // The masks clear the bits that packing drops: 0xff becomes 248, is stored as 31 and unpacks
      // to 31 << 3 = 248. Green keeps six bits here but five in the 15-bit formats.
      return {a, std::uint8_t(r() & 0xf8), std::uint8_t(r() & 0xfc), std::uint8_t(r() & 0xf8)};
    case PMF_VIDEO_FORMAT_RGB15:
    case PMF_VIDEO_FORMAT_BGR15:
      return {a, std::uint8_t(r() & 0xf8), std::uint8_t(r() & 0xf8), std::uint8_t(r() & 0xf8)};
    case PMF_VIDEO_FORMAT_RGB8_PALETTED:
      // Multiples of 51 give the six levels 0, 51, 102, 153, 204 and 255. Alpha is 255 for this
      // format, so no pixel falls into the transparent entry.
      return {a, std::uint8_t(51 * (r() % 6)), std::uint8_t(51 * (r() % 6)),
              std::uint8_t(51 * (r() % 6))};
    case PMF_VIDEO_FORMAT_Y800:
    case PMF_VIDEO_FORMAT_Y16:
    case PMF_VIDEO_FORMAT_GRAY8:
    case PMF_VIDEO_FORMAT_GRAY16_BE:
    case PMF_VIDEO_FORMAT_GRAY16_LE:
      return {a, r(), 128, 128};
    default:
      if (pmf_video_format_is_rgb(format))
        return {a, r(), r(), r()};
      // Equal chroma survives every averaging rule: for a value c, (4c + 2) >> 2 and (3c + 1) / 3
      // both give c. Luma is stored per pixel and may vary freely.
      return {a, r(), block(), block()};
  }
}

class RoundTripTest : public testing::TestWithParam<PmfVideoFormat> {};

// Whole pairs and groups, and tails of 1, 2 and 3 pixels, on five lines (a 4:1:0 block and
// one line more).
TEST_P(RoundTripTest, UnpackGivesBackWhatWasPacked) {
  const PmfVideoFormat format = GetParam();
  constexpr int kHeight = 5;
  for (int width = 1; width <= 9; ++width) {
    SCOPED_TRACE("width " + std::to_string(width));
    Lines lines(format, width, kHeight);
    // A fixed seed per format and width makes a failure repeat with the same pixels.
    std::mt19937 random(static_cast<unsigned>(format * 100 + width));
    std::vector<std::vector<Pixel>> packed(kHeight);
    // The whole frame is packed before any line is read, so a later line that damages the luma or
    // shared chroma of an earlier one is noticed.
    for (int j = 0; j < kHeight; ++j) {
      for (int i = 0; i < width; ++i)
        packed[j].push_back(storable_pixel(format, i, j, random));
      lines.pack(j, packed[j]);
    }
    for (int j = 0; j < kHeight; ++j) {
      EXPECT_EQ(lines.unpack(j), packed[j]) << "line " << j;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, RoundTripTest, testing::ValuesIn(kLineFormats),
                         [](const testing::TestParamInfo<PmfVideoFormat> &param) {
                           return format_name(param.param);
                         });

}  // namespace
}  // namespace pmf::colorspace::test
