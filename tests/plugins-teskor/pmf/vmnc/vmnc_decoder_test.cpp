// The VMnc packet decoder on its own: copies in all eight directions against a copy through a
// separate buffer, hextile colours carried from tile to tile, refused subrectangles, and the
// cursor clipped at the frame's edges and dropped after a change of pixel size.
#include "plugins-teskor/pmf/vmnc/vmnc_decoder.h"

#include <gtest/gtest.h>

#include "tests/plugins-teskor/pmf/vmnc/vmnc_packets.h"

namespace pmf::vmnc::test {
namespace {

constexpr int kSize = 32;

// A decoder with a 32x32 32-bit screen of distinct pixels.
Decoder screen(Bytes *pixels) {
  Decoder d;
  pixels->resize(kSize * kSize * 4);
  for (std::size_t i = 0; i < pixels->size(); ++i)
    (*pixels)[i] = guint8(i * 7 + i / 13);
  const Bytes p = packet({wmvi(kSize, kSize), rect(0, 0, kSize, kSize, 0, *pixels)});
  EXPECT_EQ(d.handle_packet(p.data(), int(p.size()), true), int(p.size()));
  return d;
}

Bytes frame(const Decoder &d) {
  Bytes out(d.frame_size());
  d.render(out.data());
  return out;
}

TEST(VmncDecoderTest, CopiesInEveryDirectionLeaveNoSmear) {
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      if (!dx && !dy)
        continue;
      Bytes pixels;
      Decoder d = screen(&pixels);
      const int sx = 10, sy = 10, w = 12, h = 12;
      const Bytes p = packet({copy_rect(unsigned(sx + dx), unsigned(sy + dy), w, h, sx, sy)});
      ASSERT_EQ(d.handle_packet(p.data(), int(p.size()), true), int(p.size()));
      // The reference copies through a separate buffer.
      Bytes expected = pixels;
      for (int r = 0; r < h; ++r)
        for (int c = 0; c < w * 4; ++c)
          expected[std::size_t((sy + dy + r) * kSize * 4 + (sx + dx) * 4 + c)] =
              pixels[std::size_t((sy + r) * kSize * 4 + sx * 4 + c)];
      EXPECT_EQ(frame(d), expected) << dx << "," << dy;
    }
  }
}

TEST(VmncDecoderTest, HextileColoursCarryOverAndBadSubrectsAreRefused) {
  Decoder d;
  const Bytes format = packet({wmvi(32, 16)});
  ASSERT_EQ(d.handle_packet(format.data(), int(format.size()), true), int(format.size()));
  const Bytes bg = {1, 2, 3, 4}, fg = {9, 8, 7, 6};
  Bytes tiles = {0x06};  // background and foreground, no subrectangles
  tiles.insert(tiles.end(), bg.begin(), bg.end());
  tiles.insert(tiles.end(), fg.begin(), fg.end());
  tiles.insert(tiles.end(), {0x08, 1, 0x11, 0x11});  // one subrect at (1,1), 2x2, in fg
  const Bytes p = packet({rect(0, 0, 32, 16, 5, tiles)});
  ASSERT_EQ(d.handle_packet(p.data(), int(p.size()), true), int(p.size()));
  const Bytes out = frame(d);
  auto pixel = [&](int x, int y) {
    return Bytes(out.begin() + (y * 32 + x) * 4, out.begin() + (y * 32 + x) * 4 + 4);
  };
  EXPECT_EQ(pixel(0, 0), bg);
  EXPECT_EQ(pixel(16, 0), bg);  // the second tile's background is the first's
  EXPECT_EQ(pixel(17, 1), fg);
  EXPECT_EQ(pixel(18, 2), fg);
  EXPECT_EQ(pixel(19, 3), bg);

  // x 12, width 8 in a 16-pixel tile.
  const Bytes bad = packet({rect(0, 0, 16, 16, 5, {0x08, 1, 0xC0, 0x70})});
  EXPECT_EQ(d.handle_packet(bad.data(), int(bad.size()), true), kInvalid);
  // Every cut of a valid packet asks for more.
  for (std::size_t cut = 0; cut < p.size(); ++cut) {
    EXPECT_EQ(d.handle_packet(p.data(), int(cut), false), kNeedMore) << cut;
  }
}

Bytes cursor_shape(unsigned hot_x, unsigned hot_y) {
  // 4x4, AND image 0 (clear), XOR image 0xFF: the covered pixels become white.
  Bytes payload = {0, 0};
  payload.insert(payload.end(), 4 * 4 * 4, 0x00);
  payload.insert(payload.end(), 4 * 4 * 4, 0xFF);
  return rect(hot_x, hot_y, 4, 4, 0x574D5664, payload);
}

TEST(VmncDecoderTest, CursorIsClippedAtTheEdgesAndDroppedWithAnotherPixelSize) {
  Decoder d;
  const Bytes p = packet({wmvi(8, 8), cursor_shape(2, 3), rect(0, 0, 0, 0, 0x574D5665, {0, 1}),
                          rect(1, 1, 0, 0, 0x574D5666)});
  ASSERT_EQ(d.handle_packet(p.data(), int(p.size()), true), int(p.size()));
  // Top-left corner at (-1, -2): columns 1-3 and rows 2-3 of the cursor are visible.
  const Bytes out = frame(d);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      EXPECT_EQ(out[std::size_t((y * 8 + x) * 4)], (x < 3 && y < 2) ? 0xFF : 0x00) << x << "," << y;
    }

  // A 16-bit format: the 32-bit cursor images no longer fit and are dropped.
  const Bytes p16 = packet({wmvi(8, 8, 16)});
  ASSERT_EQ(d.handle_packet(p16.data(), int(p16.size()), true), int(p16.size()));
  EXPECT_TRUE(d.cursor().cursordata.empty());
  EXPECT_EQ(frame(d), Bytes(8 * 8 * 2, 0));
}

TEST(VmncDecoderTest, RectanglesNeedAFormatAndMustFit) {
  Decoder d;
  const Bytes raw = packet({rect(0, 0, 1, 1, 0, {1, 2, 3, 4})});
  EXPECT_EQ(d.handle_packet(raw.data(), int(raw.size()), true), kInvalid);
  const Bytes fmt = packet({wmvi(4, 4)});
  ASSERT_GT(d.handle_packet(fmt.data(), int(fmt.size()), true), 0);
  const Bytes outside = packet({rect(3, 3, 2, 2, 0, Bytes(16))});
  EXPECT_EQ(d.handle_packet(outside.data(), int(outside.size()), true), kInvalid);
  const Bytes unknown = packet({rect(0, 0, 1, 1, 77)});
  EXPECT_EQ(d.handle_packet(unknown.data(), int(unknown.size()), true), kInvalid);
  const Bytes huge = packet({wmvi(65535, 65535)});
  EXPECT_EQ(d.handle_packet(huge.data(), int(huge.size()), true), kInvalid);
}

}  // namespace
}  // namespace pmf::vmnc::test
