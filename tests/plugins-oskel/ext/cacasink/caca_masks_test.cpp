// cacasink's pixel layout: the caps' masks in libcaca's terms, and the row pitch.

#include "plugins-oskel/ext/cacasink/caca_masks.h"

#include <gtest/gtest.h>

namespace pmf::cacasink::test {
namespace {

TEST(CacaMasks, TurnsCapsMasksIntoPixelValueMasks) {
  // Big-endian masks come back with their bytes reversed within the pixel's own size: 0x07e0
  // becomes 0xe007 at 16 bits, and 0x00FF0000 becomes 0x0000FF at 24. Little-endian masks pass
  // unchanged.
  const struct {
    int bpp, endianness;
    guint32 red, green, blue;
    Masks want;
  } cases[] = {
      {24, G_BIG_ENDIAN, 0x00FF0000, 0x0000FF00, 0x000000FF, {0x0000FF, 0x00FF00, 0xFF0000}},
      {32, G_BIG_ENDIAN, 0xFF000000, 0x00FF0000, 0x0000FF00, {0xFF, 0xFF00, 0xFF0000}},
      {16, G_LITTLE_ENDIAN, 0xf800, 0x07e0, 0x001f, {0xf800, 0x07e0, 0x001f}},
      {16, G_BIG_ENDIAN, 0xf800, 0x07e0, 0x001f, {0x00f8, 0xe007, 0x1f00}},
  };
  for (const auto &c : cases) {
    const Masks got = library_masks(c.bpp, c.endianness, c.red, c.green, c.blue);
    EXPECT_EQ(got.red, c.want.red) << c.bpp << " " << c.endianness;
    EXPECT_EQ(got.green, c.want.green);
    EXPECT_EQ(got.blue, c.want.blue);
  }
  // Rows are rounded up to a multiple of 4 bytes: 15 becomes 16, 6 becomes 8, and 12 stays.
  EXPECT_EQ(row_pitch(24, 5), 16u);
  EXPECT_EQ(row_pitch(16, 3), 8u);
  EXPECT_EQ(row_pitch(32, 3), 12u);
}

}  // namespace
}  // namespace pmf::cacasink::test
