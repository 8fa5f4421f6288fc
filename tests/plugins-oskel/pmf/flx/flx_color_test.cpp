// The FLIC palette and colour conversion: partial palette vectors, scaled components, the
// output byte order and the refused calls; and the flx module's record.

#include "plugins-oskel/pmf/flx/flx_color.h"
#include "tests/support/pmf_test_factories.h"
#include "tests/support/pmf_test_log.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace pmf::flx::test {
namespace {

// Owns a converter for a picture of 2 x 1 pixels and destroys it at the end of each test. entry()
// reads one colour from palvec, which holds three components per index in the order red, green,
// blue.
struct Converter {
  FlxColorSpaceConverter *pal = flx_colorspace_converter_new(2, 1);
  ~Converter() { flx_colorspace_converter_destroy(pal); }
  std::array<int, 3> entry(int i) const {
    return {pal->palvec[i * 3], pal->palvec[i * 3 + 1], pal->palvec[i * 3 + 2]};
  }
};

TEST(FlxColor, PaletteVectorIsCutAt256AndScaled) {
  Converter c;
  std::vector<guchar> colours(30);
  for (int i = 0; i < 30; ++i)
    colours[i] = guchar(i + 1);
  // Ten colours from index 250 would run to 259, so only six are stored: entry 255 gets bytes 16
  // to 18 and the last four colours are dropped.
  flx_set_palette_vector(c.pal, 250, 10, colours.data(), 0);
  EXPECT_EQ(c.entry(249), (std::array<int, 3>{0, 0, 0}));
  EXPECT_EQ(c.entry(250), (std::array<int, 3>{1, 2, 3}));
  EXPECT_EQ(c.entry(255), (std::array<int, 3>{16, 17, 18}));

  const guchar sixty_three[3] = {63, 63, 63};
  // A scale of 2 shifts each component left by two bits: 63 * 4 = 252.
  flx_set_palette_vector(c.pal, 0, 1, sixty_three, 2);
  EXPECT_EQ(c.entry(0), (std::array<int, 3>{252, 252, 252}));
}

TEST(FlxColor, SetColorShiftsAndKeepsTheLowBits) {
  struct Case {
    int scale, value, stored;
  };
  // With scale 3, 63 * 8 = 504 does not fit in a byte, and its low eight bits are 504 - 256 = 248.
  for (const Case &k : {Case{0, 63, 63}, Case{2, 63, 252}, Case{3, 63, 248}}) {
    Converter c;
    flx_set_color(c.pal, 7, k.value, k.value, k.value, k.scale);
    EXPECT_EQ(c.entry(7), (std::array<int, 3>{k.stored, k.stored, k.stored})) << k.scale;
  }
}

TEST(FlxColor, ConvertWritesBlueGreenRedZero) {
  Converter c;
  flx_set_color(c.pal, 1, 10, 20, 30, 0);
  // Index 0 was never set, so the second pixel comes out black; each index becomes four bytes.
  const guchar indices[2] = {1, 0};
  guchar pixels[8];
  flx_colorspace_convert(c.pal, indices, pixels);
  EXPECT_EQ(std::vector<int>(pixels, pixels + 8), (std::vector<int>{30, 20, 10, 0, 0, 0, 0, 0}));
}

TEST(FlxColor, RefusedCallsWarnAndChangeNothing) {
  Converter c;
  const guchar colours[3] = {1, 2, 3};
  {
    // Each expectation has its own block, so it covers just the one refused call.
    pmf::test::ExpectLog expect(G_LOG_LEVEL_CRITICAL, "*start < 0x100*");
    flx_set_palette_vector(c.pal, 256, 1, colours, 0);
  }
  {
    pmf::test::ExpectLog expect(G_LOG_LEVEL_CRITICAL, "*colr < 0x100*");
    flx_set_color(c.pal, 300, 1, 2, 3, 0);
  }
  // Serves as source and destination at once, which the converter refuses.
  guchar same[8] = {};
  {
    pmf::test::ExpectLog expect(G_LOG_LEVEL_CRITICAL, "*src != dest*");
    flx_colorspace_convert(c.pal, same, same);
  }
  {
    pmf::test::ExpectLog expect(G_LOG_LEVEL_CRITICAL, "*flxpal != NULL*");
    flx_colorspace_converter_destroy(nullptr);
  }
  // None of the refused calls may have touched the palette, which starts out all zero.
  for (int i = 0; i < 256; ++i) {
    ASSERT_EQ(c.entry(i), (std::array<int, 3>{0, 0, 0}));
  }
}

TEST(FlxModule, RegistersItsDecoder) {
  pmf::test::expect_module({"flx", "FLC/FLI/FLX video decoder", "0.10.30.1", "pmf-plugins-oskel",
                            "Plumora Oskel", "2012-01-13T19:16Z"});
  pmf::test::expect_factory_details("flxdec", PMF_RANK_PRIMARY, "flx", "FLX video decoder",
                                    "Codec/Decoder/Video", "FLC/FLI/FLX video decoder");
}

}  // namespace
}  // namespace pmf::flx::test
