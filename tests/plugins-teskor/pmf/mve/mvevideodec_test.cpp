// The MVE frame decoders over hand-built chunks: painted blocks of every kind and variant,
// motion copies from both pictures (the displacement table, its negation, nibbles, signed
// bytes), the copy limit, opcode 0x6, and byte budgets of both streams; the 8-bit form's
// variant tests and sizes.
#include <gtest/gtest.h>

#include <vector>

#include "plugins-teskor/pmf/mve/mvevideodec.h"

namespace pmf::mve::test {
namespace {

// A picture pair of |w| x |h| pixels of |Pixel| and a code map, as the container keeps them.
template <typename Pixel>
struct Pictures {
  // The map needs half a byte for a block; w / 8 * h / 8 + 1 gives at least that, and one byte
  // even for a picture with no whole block.
  Pictures(int w, int h)
      : buf1(size_t(w) * size_t(h)), buf2(size_t(w) * size_t(h)), map(size_t(w / 8 * h / 8 + 1)) {
    s.width = guint16(w);
    s.height = guint16(h);
    // The stream struct holds raw pointers into the vectors, so a Pictures must outlive the decode
    // call, and a copy of it would still point at the original's storage.
    s.code_map = map.data();
    s.back_buf1 = reinterpret_cast<guint8 *>(buf1.data());
    s.back_buf2 = reinterpret_cast<guint8 *>(buf2.data());
    // The limit counts pixels, not bytes: the start of the last 8 x 8 block that fits. For 64 x 48
    // it is 40 * 64 + 56 = 2616.
    s.max_block_offset = guint32((h - 8) * w + (w - 8));
    // The same position differs between the two pictures, so a copy from the wrong one shows.
    // 8-bit pixels keep the low byte: position 0 holds 232 in buf1 and 208 in buf2.
    for (size_t i = 0; i < buf2.size(); ++i) {
      buf1[i] = Pixel(1000 + i);
      buf2[i] = Pixel(2000 + i);
    }
  }
  // Two blocks share a byte, the even one in the low nibble, and the neighbour's nibble is kept.
  // Block 19 is the high nibble of byte 9. |op| must fit in 4 bits.
  void set_op(int block, int op) {
    map[size_t(block / 2)] = guint8((block & 1) ? (map[size_t(block / 2)] & 0x0f) | (op << 4)
                                                : (map[size_t(block / 2)] & 0xf0) | op);
  }
  // Reads buf1, the picture the decoder draws into; buf2 is a source for copies.
  Pixel at(int x, int y) const { return buf1[size_t(y) * s.width + size_t(x)]; }
  // The 8 x 8 block at |bx|,|by| (in pixels), row by row.
  std::vector<Pixel> block(int bx, int by) const {
    std::vector<Pixel> out;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x)
        out.push_back(at(bx + x, by + y));
    return out;
  }
  PmfMveDemuxStream s = {};
  std::vector<Pixel> buf1, buf2;
  std::vector<guint8> map;
};

// A 16-bit chunk: the main-stream bytes, then the motion stream.
std::vector<guint8> chunk16(const std::vector<guint8> &main, const std::vector<guint8> &motion) {
  // The two header bytes are reserved first and filled in once the main stream is in place, before
  // the motion bytes are added. The length counts the header itself, so it is also the offset of
  // the motion stream: 2 bytes of main data give 4, 0.
  std::vector<guint8> out = {0, 0};
  out.insert(out.end(), main.begin(), main.end());
  out[0] = guint8(out.size() & 0xff);
  out[1] = guint8(out.size() >> 8);
  out.insert(out.end(), motion.begin(), motion.end());
  return out;
}

// Low byte first: 0x1234 becomes 0x34, 0x12.
void add16(std::vector<guint8> &v, guint16 c) {
  v.push_back(guint8(c & 0xff));
  v.push_back(guint8(c >> 8));
}

// The size is passed as 16 bits, so a chunk must stay below 65536 bytes.
gint decode16(Pictures<guint16> &p, const std::vector<guint8> &chunk) {
  return ipvideo_decode_frame16(&p.s, chunk.data(), guint16(chunk.size()));
}

// A block painted from its row strings: 'a'..'h' select colours 0..7 of |colours|.
std::vector<guint16> painted(const std::vector<const char *> &rows,
                             const std::vector<guint16> &colours) {
  // Expects 8 letters in a row string, and |colours| must reach the highest letter used, as
  // nothing checks the index.
  std::vector<guint16> out;
  for (const char *row : rows)
    for (int x = 0; x < 8; ++x)
      out.push_back(colours[size_t(row[x] - 'a')]);
  return out;
}

TEST(MveVideo16, PaintedBlocksOfEveryKind) {
  // The colours are distinct and have bit 15 clear. The cases set that bit on chosen colours to
  // select a variant, so an accidental flag here would change the layout being tested.
  const guint16 A = 0x1234, B = 0x0421, C = 0x7c00, D = 0x001f, E = 0x03e0, F = 0x5555, G = 0x2aaa,
                H = 0x7fff;
  struct Case {
    const char *name;
    int op;
    std::vector<guint8> data;
    std::vector<const char *> rows;
  };
  std::vector<Case> cases;
  auto colours = [](std::initializer_list<guint16> cs) {
    std::vector<guint8> v;
    for (guint16 c : cs)
      add16(v, c);
    return v;
  };
  // Takes |a| by value and appends to that copy, so nested calls lay out the stream in reading
  // order: colours, pattern, next colours, next pattern.
  auto cat = [](std::vector<guint8> a, const std::vector<guint8> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  cases.push_back({"0xE fill",
                   0xE,
                   colours({A}),
                   {"aaaaaaaa", "aaaaaaaa", "aaaaaaaa", "aaaaaaaa", "aaaaaaaa", "aaaaaaaa",
                    "aaaaaaaa", "aaaaaaaa"}});
  // The first colour falls where x + y is even, and no pattern bytes follow.
  cases.push_back({"0xF checkerboard",
                   0xF,
                   colours({A, B}),
                   {"abababab", "babababa", "abababab", "babababa", "abababab", "babababa",
                    "abababab", "babababa"}});
  // The colours go row by row: top-left, top-right, bottom-left, bottom-right. This differs from
  // the quadrant order of 0x8 and 0xA, which goes down the left side first.
  cases.push_back({"0xD quadrants",
                   0xD,
                   colours({A, B, C, D}),
                   {"aaaabbbb", "aaaabbbb", "aaaabbbb", "aaaabbbb", "ccccdddd", "ccccdddd",
                    "ccccdddd", "ccccdddd"}});
  // A byte is a row with bit 0 leftmost, and a set bit selects the second colour: 0x01 paints b in
  // the first column, 0x0f gives bbbbaaaa.
  cases.push_back({"0x7 per pixel",
                   0x7,
                   cat(colours({A, B}), {0x01, 0x80, 0xff, 0x00, 0x0f, 0xf0, 0x55, 0xaa}),
                   {"baaaaaaa", "aaaaaaab", "bbbbbbbb", "aaaaaaaa", "bbbbaaaa", "aaaabbbb",
                    "babababa", "abababab"}});
  // The first colour's bit 15 chooses cells; the colour painted is the one without it.
  cases.push_back({"0x7 cells",
                   0x7,
                   cat(colours({guint16(0x8000 | A), B}), {0x21, 0x84}),
                   {"bbaaaaaa", "bbaaaaaa", "aabbaaaa", "aabbaaaa", "aaaabbaa", "aaaabbaa",
                    "aaaaaabb", "aaaaaabb"}});
  // Quadrants top-left, bottom-left, top-right, bottom-right; nibbles are rows.
  cases.push_back(
      {"0x8 quadrants",
       0x8,
       cat(cat(cat(cat(colours({A, B}), {0x1f, 0x00}), cat(colours({C, D}), {0xf0, 0x01})),
               cat(colours({E, F}), {0x00, 0x88})),
           cat(colours({G, H}), {0x21, 0x43})),
       {"bbbbeeee", "baaaeeee", "aaaaeeef", "aaaaeeef", "cccchggg", "ddddghgg", "dccchhgg",
        "ccccgghg"}});
  // With bit 15 set on the first colour, the third colour's bit 15 chooses the split: set here for
  // top and bottom, clear in the next case for left and right. Either way a half takes 4 + 4
  // bytes, 16 in all.
  cases.push_back({"0x8 top and bottom",
                   0x8,
                   cat(cat(colours({guint16(0x8000 | A), B}), {0x01, 0x02, 0x04, 0x08}),
                       cat(colours({guint16(0x8000 | C), D}), {0x10, 0x20, 0x40, 0x80})),
                   {"baaaaaaa", "abaaaaaa", "aabaaaaa", "aaabaaaa", "ccccdccc", "cccccdcc",
                    "ccccccdc", "cccccccd"}});
  // Halves are 4 pixels wide, so a nibble is a row, low nibble first: 0x21 gives baaa and then
  // abaa.
  cases.push_back({"0x8 left and right",
                   0x8,
                   cat(cat(colours({guint16(0x8000 | A), B}), {0x21, 0x43, 0x00, 0xf0}),
                       cat(colours({C, D}), {0x00, 0x00, 0xff, 0x0f})),
                   {"baaacccc", "abaacccc", "bbaacccc", "aabacccc", "aaaadddd", "aaaadddd",
                    "aaaadddd", "bbbbcccc"}});
  // 2 bits a pixel, rows of 16 bits.
  cases.push_back({"0x9 per pixel",
                   0x9,
                   cat(colours({A, B, C, D}), {0xe4, 0xe4, 0x00, 0x00, 0xff, 0xff, 0x1b, 0x1b, 0x55,
                                               0x55, 0xaa, 0xaa, 0x00, 0xff, 0xff, 0x00}),
                   {"abcdabcd", "aaaaaaaa", "dddddddd", "dcbadcba", "bbbbbbbb", "cccccccc",
                    "aaaadddd", "ddddaaaa"}});
  // Bit 15 of the first and third colours picks among the four layouts of 0x9. The third alone
  // means 2 x 2 cells, a byte for a row of cells: 0xe4 holds 0, 1, 2, 3 from the low bits up,
  // hence aabbccdd. Data is 8 + 4 bytes.
  cases.push_back({"0x9 cells",
                   0x9,
                   cat(colours({A, B, guint16(0x8000 | C), D}), {0xe4, 0x00, 0xff, 0x1b}),
                   {"aabbccdd", "aabbccdd", "aaaaaaaa", "aaaaaaaa", "dddddddd", "dddddddd",
                    "ddccbbaa", "ddccbbaa"}});
  // The first colour's flag alone means pairs side by side: a byte is one pixel row of four pairs,
  // 8 pattern bytes in all.
  cases.push_back({"0x9 horizontal pairs",
                   0x9,
                   cat(colours({guint16(0x8000 | A), B, C, D}),
                       {0xe4, 0x00, 0xff, 0x1b, 0x55, 0xaa, 0x00, 0xff}),
                   {"aabbccdd", "aaaaaaaa", "dddddddd", "ddccbbaa", "bbbbbbbb", "cccccccc",
                    "aaaaaaaa", "dddddddd"}});
  // Both flags mean pairs one above the other: 16 bits describe 8 columns and serve two pixel
  // rows, again 8 pattern bytes.
  cases.push_back({"0x9 vertical pairs",
                   0x9,
                   cat(colours({guint16(0x8000 | A), B, guint16(0x8000 | C), D}),
                       {0xe4, 0xe4, 0x00, 0x00, 0xff, 0xff, 0x55, 0x55}),
                   {"abcdabcd", "abcdabcd", "aaaaaaaa", "aaaaaaaa", "dddddddd", "dddddddd",
                    "bbbbbbbb", "bbbbbbbb"}});
  // Flags on the first colours of both halves give top and bottom, with 16 bits for a row of 8
  // pixels.
  cases.push_back(
      {"0xA top and bottom",
       0xA,
       cat(cat(colours({guint16(0x8000 | A), B, C, D}), {0xe4, 0xe4, 0, 0, 0xff, 0xff, 0x1b, 0x1b}),
           cat(colours({guint16(0x8000 | E), F, G, H}),
               {0x55, 0x55, 0xaa, 0xaa, 0, 0xff, 0xff, 0})),
       {"abcdabcd", "aaaaaaaa", "dddddddd", "dcbadcba", "ffffffff", "gggggggg", "eeeehhhh",
        "hhhheeee"}});
  // The second half's first colour has no flag, which gives left and right: a byte is a row of 4
  // pixels, so 0x1b reads 3, 2, 1, 0 and paints dcba.
  cases.push_back(
      {"0xA left and right",
       0xA,
       cat(cat(colours({guint16(0x8000 | A), B, C, D}), {0xe4, 0, 0xff, 0x1b, 0x55, 0xaa, 0xe4, 0}),
           cat(colours({E, F, G, H}), {0, 0xff, 0x55, 0xaa, 0xe4, 0x1b, 0, 0xff})),
       {"abcdeeee", "aaaahhhh", "ddddffff", "dcbagggg", "bbbbefgh", "cccchgfe", "abcdeeee",
        "aaaahhhh"}});
  // Without a flag on the first colour there are four quadrants of 8 + 4 bytes, 48 in all, in the
  // order top-left, bottom-left, top-right, bottom-right. The last byte 0x1b picks A, H, G, F from
  // the fourth quadrant's own colours, hence ahgf.
  cases.push_back({"0xA quadrants",
                   0xA,
                   cat(cat(cat(colours({A, B, C, D}), {0xe4, 0, 0, 0}),
                           cat(colours({E, F, G, H}), {0, 0x55, 0, 0xff})),
                       cat(cat(colours({B, C, D, E}), {0xff, 0, 0, 0}),
                           cat(colours({F, G, H, A}), {0, 0, 0, 0x1b}))),
                   {"abcdeeee", "aaaabbbb", "aaaabbbb", "aaaabbbb", "eeeeffff", "ffffffff",
                    "eeeeffff", "hhhhahgf"}});
  // Sixteen colours, one for a 2 x 2 cell, row by row; there is no pattern.
  std::vector<guint8> cells = colours({A, B, C, D, E, F, G, H, A, B, C, D, E, F, G, H});
  cases.push_back({"0xC cells",
                   0xC,
                   cells,
                   {"aabbccdd", "aabbccdd", "eeffgghh", "eeffgghh", "aabbccdd", "aabbccdd",
                    "eeffgghh", "eeffgghh"}});
  // The palette holds the colours without flags, so a bit 15 left in a painted pixel fails the
  // comparison.
  const std::vector<guint16> all = {A, B, C, D, E, F, G, H};
  for (const Case &c : cases) {
    // A fresh pair for each case, so nothing drawn by an earlier one can make a later one pass.
    Pictures<guint16> p(16, 8);
    p.set_op(0, c.op);
    // Opcode 0x1 leaves its block as it stands, so painting past the right edge of block 0 would
    // show at x = 8.
    p.set_op(1, 0x1);
    ASSERT_EQ(decode16(p, chunk16(c.data, {})), 0) << c.name;
    EXPECT_EQ(p.block(0, 0), painted(c.rows, all)) << c.name;
    EXPECT_EQ(p.at(8, 0), guint16(1000 + 8)) << c.name << ": the next block is untouched";
  }
}

TEST(MveVideo16, RawBlocksAreCopiedAsTheyAre) {
  Pictures<guint16> p(8, 8);
  p.set_op(0, 0xB);
  std::vector<guint8> data;
  std::vector<guint16> expected;
  // The largest value is 63 * 300 = 18900, so no pixel wraps or has bit 15 set, and the 64 values
  // are distinct: a swapped pixel would show.
  for (int i = 0; i < 64; ++i) {
    add16(data, guint16(i * 300));
    expected.push_back(guint16(i * 300));
  }
  ASSERT_EQ(decode16(p, chunk16(data, {})), 0);
  EXPECT_EQ(p.block(0, 0), expected);
}

TEST(MveVideo16, MotionCopiesFromBothPictures) {
  struct Case {
    int op;
    std::vector<guint8> main, motion;
    int dx, dy;
    bool from_previous;  // back_buf2, else back_buf1
  };
  // Opcode 0x3 negates the displacement that 0x2 would take: byte 10 stands for 11,1 and becomes
  // -11,-1. Opcode 0x4 takes 8 off each nibble, x in the low one: 0x9c gives 12 - 8 = 4 and 9 - 8
  // = 1. Opcode 0x5 reads two signed bytes from the main stream, so 0xfd is -3.
  const Case cases[] = {
      {0x0, {}, {}, 0, 0, true},
      {0x2, {}, {0}, 8, 0, false},
      {0x2, {}, {56}, -14, 8, false},
      {0x2, {}, {255}, 11, 14, false},
      {0x3, {}, {10}, -11, -1, false},
      {0x4, {}, {0x9c}, 4, 1, true},
      {0x5, {0xfd, 0x07}, {}, -3, 7, true},
  };
  for (const Case &c : cases) {
    // Large enough for these displacements: sources span x from 10 to 42 and y from 15 to 37,
    // inside 64 x 48.
    Pictures<guint16> p(64, 48);
    // The block at 24,16 (block 3 of row 2 = block 19); every other block left alone.
    for (int k = 0; k < 48; ++k)
      p.set_op(k, 0x1);
    p.set_op(19, c.op);
    // |source| is saved before decoding because opcodes 0x2 and 0x3 read the very picture being
    // drawn.
    const std::vector<guint16> before1 = p.buf1, source = c.from_previous ? p.buf2 : p.buf1;
    ASSERT_EQ(decode16(p, chunk16(c.main, c.motion)), 0) << c.op;
    std::vector<guint16> expected;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x)
        expected.push_back(source[size_t((16 + c.dy + y) * 64 + 24 + c.dx + x)]);
    EXPECT_EQ(p.block(24, 16), expected) << "opcode " << c.op;
  }
}

TEST(MveVideo16, CopiesStayWithinThePicture) {
  Pictures<guint16> p(16, 16);
  // Block 0 copies from 8 to the right and 8 down (opcode 5): the last allowed offset.
  p.s.max_block_offset = 8 * 16 + 8;
  for (int k = 0; k < 4; ++k)
    p.set_op(k, 0x1);
  p.set_op(0, 0x5);
  EXPECT_EQ(decode16(p, chunk16({8, 8}, {})), 0);
  // One less than the copy's offset of 136 makes the same copy fail, so the limit itself is still
  // allowed.
  p.s.max_block_offset = 8 * 16 + 7;
  EXPECT_EQ(decode16(p, chunk16({8, 8}, {})), -1);
  // The limit is put back so that the next failure can come only from the offset of -1, not from
  // the upper bound.
  p.s.max_block_offset = 8 * 16 + 8;
  EXPECT_EQ(decode16(p, chunk16({0xff, 0}, {})), -1) << "left of the picture";
}

TEST(MveVideo16, ShortStreamsAndOpcode6Fail) {
  struct Case {
    const char *name;
    int op;
    std::vector<guint8> chunk;
    gint result;
  };
  // Two cases hang on the layout chosen: colour 0x8000 selects cells, which need 2 pattern bytes
  // and get 1, while all-zero colours select 0x9 per pixel, which needs 8 + 16 = 24 bytes and gets
  // 23. An exhausted motion stream fails only a block that reads from it.
  const Case cases[] = {
      {"no header", 0xE, {0x02}, -1},
      {"fill without its colour", 0xE, chunk16({0x34}, {}), -1},
      {"opcode 6", 0x6, chunk16({}, {}), -1},
      {"motion stream at the end, no motion opcode", 0xE, chunk16({1, 2}, {}), 0},
      {"motion stream at the end, motion opcode", 0x2, chunk16({}, {}), -1},
      {"0x7 cells without their pattern", 0x7, chunk16({0, 0x80, 0, 0, 1}, {}), -1},
      {"0x9 per pixel one byte short", 0x9, chunk16(std::vector<guint8>(23), {}), -1},
  };
  for (const Case &c : cases) {
    Pictures<guint16> p(8, 8);
    p.set_op(0, c.op);
    EXPECT_EQ(decode16(p, c.chunk), c.result) << c.name;
  }
  // A picture less than 8 pixels high decodes nothing.
  Pictures<guint16> flat(8, 4);
  // The header counts just itself, so both streams are empty.
  const std::vector<guint8> header = {2, 0};
  EXPECT_EQ(decode16(flat, header), 0);
}

TEST(MveVideo8, VariantsFollowTheColoursOrder) {
  struct Case {
    const char *name;
    int op;
    std::vector<guint8> data;
    gint result;
    guint8 pixel00, pixel77;
  };
  // This form has no length header, and the order of the first two colours replaces bit 15 as the
  // variant test. The first byte after 0x10, 0x20 has bit 0 set and the last is 0x80, so both
  // checked corners get the second colour.
  const Case cases[] = {
      // 0x20 > 0x10: cells, 4 bytes in all; the next block's fill byte follows.
      {"0x7 cells", 0x7, {0x20, 0x10, 0x01, 0x80, 0x44}, 0, 0x10, 0x10},
      {"0x7 per pixel", 0x7, {0x10, 0x20, 1, 0, 0, 0, 0, 0, 0, 0x80, 0x44}, 0, 0x20, 0x20},
      {"0x7 per pixel, short", 0x7, {0x10, 0x20, 1, 0, 0, 0, 0, 0, 0}, -1, 0, 0},
      {"0x9 per pixel needs 20", 0x9, std::vector<guint8>(19, 0), -1, 0, 0},
      {"0xE", 0xE, {0x77, 0x44}, 0, 0x77, 0x77},
  };
  for (const Case &c : cases) {
    Pictures<guint8> p(16, 8);
    p.set_op(0, c.op);
    // The next block is a one-byte fill, so a variant that consumes too many or too few bytes
    // picks up something other than 0x44.
    p.set_op(1, 0xE);
    const gint result = ipvideo_decode_frame8(&p.s, c.data.data(), guint16(c.data.size()));
    EXPECT_EQ(result, c.result) << c.name;
    if (c.result == 0) {
      EXPECT_EQ(p.at(0, 0), c.pixel00) << c.name;
      EXPECT_EQ(p.at(7, 7), c.pixel77) << c.name;
      EXPECT_EQ(p.at(8, 0), 0x44) << c.name << ": the next block read its byte in place";
    }
  }
}

TEST(MveVideo8, MotionBytesComeFromTheOneStream) {
  Pictures<guint8> p(32, 16);
  for (int k = 0; k < 8; ++k)
    p.set_op(k, 0x1);
  p.set_op(0, 0x2);
  p.set_op(1, 0xE);
  const std::vector<guint8> data = {0, 0x55};
  // Saved first because block 0 copies from 8 pixels to the right, where block 1 is filled
  // afterwards. Drawn in the wrong order, block 0 would show 0x55 instead of the old pixel.
  const std::vector<guint8> before = p.buf1;
  ASSERT_EQ(ipvideo_decode_frame8(&p.s, data.data(), guint16(data.size())), 0);
  EXPECT_EQ(p.at(0, 0), before[8]);
  EXPECT_EQ(p.at(8, 0), 0x55);
}

}  // namespace
}  // namespace pmf::mve::test
