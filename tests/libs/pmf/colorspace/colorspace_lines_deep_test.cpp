// The deep-colour line formats through both working lines: where each routine puts its bit fields,
// how 10- and 16-bit fields scale to 8- and 16-bit samples and back, the lone last pixel of a line
// that ends inside a group, and pack-then-unpack round trips at every tail length.

#include "tests/libs/pmf/colorspace/colorspace_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

namespace pmf::colorspace::test {
namespace {

// A working-line pixel of either chain: A, C1, C2, C3.
using Pixel = std::array<int, 4>;

// Packs and unpacks line 0 of a one-line frame of |format| through the converter's 8-bit (|wide|
// false) or 16-bit routines. The working line's spare room holds junk, as it may in a running
// converter.
class DeepLines {
 public:
  DeepLines(PmfVideoFormat format, int width, bool wide)
      : width_(width),
        wide_(wide),
        pack_(make_convert(format, working_format(format), width, 1)),
        unpack_(make_convert(working_format(format), format, width, 1)),
        frame_(make_frame(format, width, 1)) {}

  void pack(const std::vector<Pixel> &pixels) {
    const std::size_t samples = (width_ + kLineSpare) * 4;
    if (wide_) {
      std::vector<std::uint16_t> line(samples, 0x9abc);
      for (std::size_t n = 0; n < 4 * pixels.size(); ++n)
        line[n] = static_cast<std::uint16_t>(pixels[n / 4][n % 4]);
      pack_->putline16(pack_.get(), frame_.data(), line.data(), 0);
    } else {
      std::vector<std::uint8_t> line(samples, 0x9a);
      for (std::size_t n = 0; n < 4 * pixels.size(); ++n)
        line[n] = static_cast<std::uint8_t>(pixels[n / 4][n % 4]);
      pack_->putline(pack_.get(), frame_.data(), line.data(), 0);
    }
  }

  std::vector<Pixel> unpack() {
    const std::size_t samples = (width_ + kLineSpare) * 4;
    std::vector<Pixel> pixels(width_);
    if (wide_) {
      std::vector<std::uint16_t> line(samples, 0);
      unpack_->getline16(unpack_.get(), line.data(), frame_.data(), 0);
      for (std::size_t n = 0; n < 4 * pixels.size(); ++n)
        pixels[n / 4][n % 4] = line[n];
    } else {
      std::vector<std::uint8_t> line(samples, 0);
      unpack_->getline(unpack_.get(), line.data(), frame_.data(), 0);
      for (std::size_t n = 0; n < 4 * pixels.size(); ++n)
        pixels[n / 4][n % 4] = line[n];
    }
    return pixels;
  }

  std::vector<std::uint8_t> &frame() { return frame_; }

 private:
  std::size_t width_;
  bool wide_;
  ConvertPtr pack_;
  ConvertPtr unpack_;
  std::vector<std::uint8_t> frame_;
};

std::uint32_t le32(const std::uint8_t *p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
void put_le32(std::uint8_t *p, std::uint32_t w) {
  for (int k = 0; k < 4; ++k)
    p[k] = static_cast<std::uint8_t>(w >> (8 * k));
}

// The twelve 10-bit fields of v210 group |group|, word by word: Cb0 Y0 Cr0, Y1 Cb2 Y2, Cr2 Y3 Cb4,
// Y4 Cr4 Y5.
std::array<int, 12> v210_fields(const std::vector<std::uint8_t> &frame, int group) {
  std::array<int, 12> fields;
  for (int k = 0; k < 12; ++k)
    fields[k] =
        static_cast<int>(le32(frame.data() + 16 * group + 4 * (k / 3)) >> (10 * (k % 3)) & 0x3ff);
  return fields;
}

// --- v210 -------------------------------------------------------------------------------------

TEST(V210, EightBitPackShiftsLumaAndKeepsTheHalfOfChromaAverages) {
  DeepLines lines(PMF_VIDEO_FORMAT_v210, 6, false);
  std::fill(lines.frame().begin(), lines.frame().end(), 0xff);
  lines.pack({{255, 16, 100, 200},
              {255, 17, 101, 203},
              {255, 18, 0, 255},
              {255, 19, 0, 255},
              {255, 20, 128, 128},
              {255, 255, 129, 128}});
  const std::array<int, 12> want = {402, 64, 806, 68, 0, 72, 1020, 76, 514, 80, 512, 1020};
  EXPECT_EQ(v210_fields(lines.frame(), 0), want);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(le32(lines.frame().data() + 4 * k) >> 30, 0u) << "word " << k;
  }
}

TEST(V210, SixteenBitPackRoundsPairSumsToTenBits) {
  struct Case {
    int even, odd, field;
  };
  for (const Case &c : {Case{65535, 65535, 1023}, Case{0, 63, 0}, Case{0, 64, 0}, Case{64, 64, 1},
                        Case{32768, 32832, 512}}) {
    DeepLines lines(PMF_VIDEO_FORMAT_v210, 6, true);
    std::vector<Pixel> pixels(6, {65535, 65535, 0, 0});
    pixels[2][2] = c.even;
    pixels[3][2] = c.odd;
    pixels[0][1] = 63;
    lines.pack(pixels);
    const std::array<int, 12> fields = v210_fields(lines.frame(), 0);
    EXPECT_EQ(fields[4], c.field) << c.even << " + " << c.odd;
    EXPECT_EQ(fields[1], 0);
    EXPECT_EQ(fields[3], 1023);
  }
}

TEST(V210, FieldsScaleToEitherWorkingLine) {
  DeepLines narrow(PMF_VIDEO_FORMAT_v210, 6, false);
  DeepLines wide(PMF_VIDEO_FORMAT_v210, 6, true);
  for (DeepLines *lines : {&narrow, &wide}) {
    // Cb0 = 1023, Y0 = 3, Cr0 = 512; Y1 = 1.
    put_le32(lines->frame().data(), 1023u | 3u << 10 | 512u << 20);
    put_le32(lines->frame().data() + 4, 1u);
  }
  EXPECT_EQ(narrow.unpack()[0], (Pixel{255, 0, 255, 128}));
  EXPECT_EQ(narrow.unpack()[1], (Pixel{255, 0, 255, 128}));
  EXPECT_EQ(wide.unpack()[0], (Pixel{65535, 192, 65472, 32768}));
  EXPECT_EQ(wide.unpack()[1], (Pixel{65535, 64, 65472, 32768}));
}

// Width 7: a second group holds pixel 6 alone; it keeps its own chroma rather than averaging it
// with the spare room past the line.
TEST(V210, ALoneLastPixelFillsItsGroupWithItself) {
  for (bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "16-bit" : "8-bit");
    const int unit = wide ? 64 : 1;
    const int opaque = wide ? 65535 : 255;
    DeepLines lines(PMF_VIDEO_FORMAT_v210, 7, wide);
    std::vector<Pixel> pixels(6, {opaque, 16 * unit, 128 * unit, 128 * unit});
    pixels.push_back({opaque, 200 * unit, 40 * unit, 220 * unit});
    lines.pack(pixels);
    const int y = wide ? 200 : 800, u = wide ? 40 : 160, v = wide ? 220 : 880;
    const std::array<int, 12> want = {u, y, v, y, u, y, v, y, u, y, v, y};
    EXPECT_EQ(v210_fields(lines.frame(), 1), want);
    EXPECT_EQ(lines.unpack()[6], pixels[6]);
  }
}

// --- v216 -------------------------------------------------------------------------------------

// U from the even pixel, V from the odd one; at an odd width the last pixel is a pair of its own.
TEST(V216, PairsTakeUFromTheEvenPixelAndVFromTheOdd) {
  const std::vector<Pixel> narrow = {{255, 1, 2, 3}, {255, 4, 5, 6}, {255, 7, 8, 9}};
  DeepLines lines(PMF_VIDEO_FORMAT_v216, 3, false);
  lines.pack(narrow);
  const std::vector<std::uint8_t> want = {0, 2, 0, 1, 0, 6, 0, 4, 0, 8, 0, 7, 0, 9, 0, 7};
  EXPECT_EQ(lines.frame(), want);

  DeepLines wide(PMF_VIDEO_FORMAT_v216, 3, true);
  wide.pack({{65535, 0x0102, 0x0304, 0x0506},
             {65535, 0x0708, 0x090a, 0x0b0c},
             {65535, 0x0d0e, 0x0f10, 0x1112}});
  const std::vector<std::uint8_t> want16 = {4,    3,    2,    1,    0x0c, 0x0b, 8,    7,
                                            0x10, 0x0f, 0x0e, 0x0d, 0x12, 0x11, 0x0e, 0x0d};
  EXPECT_EQ(wide.frame(), want16);
  EXPECT_EQ(wide.unpack()[2], (Pixel{65535, 0x0d0e, 0x0f10, 0x1112}));
  EXPECT_EQ(lines.unpack()[2], (Pixel{255, 7, 8, 9}));
}

// --- UYVP -------------------------------------------------------------------------------------

TEST(Uyvp, FieldsRunFromTheFirstBytesTopBit) {
  DeepLines lines(PMF_VIDEO_FORMAT_UYVP, 2, false);
  // Pair chroma (0x81 + 0x82 + 1) >> 1 = 0x82 and (0x40 + 0x41 + 1) >> 1 = 0x41.
  lines.pack({{255, 0x12, 0x81, 0x40}, {255, 255, 0x82, 0x41}});
  const std::vector<std::uint8_t> want = {0x82, 0x12 >> 2, (0x12 & 3) << 6 | 0x41 >> 4,
                                          (0x41 & 15) << 4 | 3, 252};
  EXPECT_EQ(std::vector<std::uint8_t>(lines.frame().begin(), lines.frame().begin() + 5), want);
  const std::vector<Pixel> back = {{255, 0x12, 0x82, 0x41}, {255, 255, 0x82, 0x41}};
  EXPECT_EQ(lines.unpack(), back);
}

TEST(Uyvp, TheSixteenBitChainGoesThroughTheEightBitRoutines) {
  DeepLines lines(PMF_VIDEO_FORMAT_UYVP, 3, true);
  lines.pack({{65535, 0x1234, 0x5678, 0x9abc},
              {65535, 0x1334, 0x5678, 0x9abc},
              {65535, 0xffff, 0x0100, 0x0200}});
  const std::vector<Pixel> want = {{65280, 0x1200, 0x5600, 0x9a00},
                                   {65280, 0x1300, 0x5600, 0x9a00},
                                   {65280, 0xff00, 0x0100, 0x0200}};
  EXPECT_EQ(lines.unpack(), want);
}

// --- ARGB64, AYUV64 ---------------------------------------------------------------------------

TEST(Ay64, SamplesAreHostOrderWordsInWorkingOrder) {
  static_assert(G_BYTE_ORDER == G_LITTLE_ENDIAN, "expected bytes are little-endian words");
  for (PmfVideoFormat format : {PMF_VIDEO_FORMAT_ARGB64, PMF_VIDEO_FORMAT_AYUV64}) {
    SCOPED_TRACE(format_name(format));
    DeepLines wide(format, 1, true);
    wide.pack({{0x0102, 0x0304, 0x0506, 0x0708}});
    EXPECT_EQ(wide.frame(), std::vector<std::uint8_t>({2, 1, 4, 3, 6, 5, 8, 7}));
    DeepLines narrow(format, 1, false);
    narrow.pack({{1, 2, 3, 4}});
    EXPECT_EQ(narrow.frame(), std::vector<std::uint8_t>({0, 1, 0, 2, 0, 3, 0, 4}));
    narrow.frame() = {0xff, 1, 0x80, 2, 0, 3, 0x7f, 4};
    EXPECT_EQ(narrow.unpack()[0], (Pixel{1, 2, 3, 4}));
  }
}

// --- r210 -------------------------------------------------------------------------------------

// One big-endian word per pixel with R, G, B in bits 29-20, 19-10 and 9-0.
std::vector<std::uint8_t> r210_word(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  const std::uint32_t w = r << 20 | g << 10 | b;
  return {static_cast<std::uint8_t>(w >> 24), static_cast<std::uint8_t>(w >> 16),
          static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(w)};
}

TEST(R210, SixteenBitUnpackReplicatesTheTopBits) {
  DeepLines wide(PMF_VIDEO_FORMAT_r210, 1, true);
  wide.frame() = r210_word(1023, 512, 0);
  EXPECT_EQ(wide.unpack()[0], (Pixel{65535, 65535, 32800, 0}));
  DeepLines narrow(PMF_VIDEO_FORMAT_r210, 1, false);
  narrow.frame() = r210_word(1023, 512, 3);
  EXPECT_EQ(narrow.unpack()[0], (Pixel{255, 255, 128, 0}));
}

TEST(R210, PacksLeaveTheTopTwoBitsClear) {
  DeepLines narrow(PMF_VIDEO_FORMAT_r210, 1, false);
  narrow.pack({{0, 255, 128, 1}});
  EXPECT_EQ(narrow.frame(), r210_word(1023, 514, 4));
  DeepLines wide(PMF_VIDEO_FORMAT_r210, 1, true);
  wide.pack({{0, 65535, 32800, 63}});
  EXPECT_EQ(wide.frame(), r210_word(1023, 512, 0));
}

// --- round trips ------------------------------------------------------------------------------

// A pixel that |format| stores without loss in the given chain: chroma shared by each pair of the
// 4:2:2 formats, samples on the format's grid, the format's own alpha.
Pixel storable(PmfVideoFormat format, bool wide, int i, std::mt19937 &random,
               const Pixel &previous) {
  auto sample = [&](int bits) { return static_cast<int>(random() >> (32 - bits)); };
  const int opaque = wide ? 65535 : 255;
  Pixel p;
  switch (format) {
    case PMF_VIDEO_FORMAT_ARGB64:
    case PMF_VIDEO_FORMAT_AYUV64: {
      const int bits = wide ? 16 : 8;
      return {sample(bits), sample(bits), sample(bits), sample(bits)};
    }
    case PMF_VIDEO_FORMAT_r210: {
      if (!wide)
        return {opaque, sample(8), sample(8), sample(8)};
      auto widen = [](int c) { return c << 6 | c >> 4; };
      return {opaque, widen(sample(10)), widen(sample(10)), widen(sample(10))};
    }
    case PMF_VIDEO_FORMAT_v210:
      p = wide ? Pixel{opaque, sample(10) << 6, sample(10) << 6, sample(10) << 6}
               : Pixel{opaque, sample(8), sample(8), sample(8)};
      break;
    case PMF_VIDEO_FORMAT_v216:
      p = wide ? Pixel{opaque, sample(16), sample(16), sample(16)}
               : Pixel{opaque, sample(8), sample(8), sample(8)};
      break;
    default:  // UYVP: 8-bit samples, widened by the 16-bit chain's wrappers
      p = wide ? Pixel{65280, sample(8) << 8, sample(8) << 8, sample(8) << 8}
               : Pixel{opaque, sample(8), sample(8), sample(8)};
      break;
  }
  if (i % 2) {
    p[2] = previous[2];
    p[3] = previous[3];
  }
  return p;
}

struct RoundTripCase {
  PmfVideoFormat format;
  bool wide;
};

void PrintTo(const RoundTripCase &c, std::ostream *os) {
  *os << format_name(c.format) << (c.wide ? " 16-bit" : " 8-bit");
}

class DeepRoundTripTest : public testing::TestWithParam<RoundTripCase> {};

// Whole groups and every tail (1 to 5 pixels past a v210 group, a lone pixel of a pair).
TEST_P(DeepRoundTripTest, UnpackGivesBackWhatWasPacked) {
  const auto [format, wide] = GetParam();
  for (int width = 1; width <= 13; ++width) {
    SCOPED_TRACE("width " + std::to_string(width));
    std::mt19937 random(static_cast<unsigned>(format * 100 + width));
    std::vector<Pixel> pixels;
    for (int i = 0; i < width; ++i)
      pixels.push_back(storable(format, wide, i, random, i ? pixels.back() : Pixel{}));
    DeepLines lines(format, width, wide);
    lines.pack(pixels);
    EXPECT_EQ(lines.unpack(), pixels);
  }
}

std::vector<RoundTripCase> round_trip_cases() {
  std::vector<RoundTripCase> cases;
  for (PmfVideoFormat format :
       {PMF_VIDEO_FORMAT_v210, PMF_VIDEO_FORMAT_v216, PMF_VIDEO_FORMAT_UYVP,
        PMF_VIDEO_FORMAT_ARGB64, PMF_VIDEO_FORMAT_AYUV64, PMF_VIDEO_FORMAT_r210}) {
    cases.push_back({format, false});
    cases.push_back({format, true});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Formats, DeepRoundTripTest, testing::ValuesIn(round_trip_cases()),
                         [](const testing::TestParamInfo<RoundTripCase> &param) {
                           return format_name(param.param.format) +
                                  (param.param.wide ? "_16bit" : "_8bit");
                         });

}  // namespace
}  // namespace pmf::colorspace::test
