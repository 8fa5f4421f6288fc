// The MVE 16-bit video encoder: what it picks for simple blocks, the lossy pass under tight
// budgets, and round trips through the 16-bit frame decoder, which must draw exactly the
// picture the encoder wrote back, frame after frame, whatever the budget.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/plugins-teskor/pmf/mve/mve_test_codec.h"
#include "tests/support/pmf_test_rawvideo.h"

namespace pmf::mve::test {
namespace {

// Pixels of 15-bit noise, or noise of |colours| colours when that is not 0.
Picture noise(size_t pixels, guint32 seed, int colours = 0) {
  GRand *rand = g_rand_new_with_seed(seed);
  std::vector<guint16> palette;
  for (int i = 0; i < colours; ++i)
    palette.push_back(guint16(g_rand_int_range(rand, 0, 0x8000)));
  Picture out(pixels);
  for (guint16 &p : out)
    p = colours ? palette[size_t(g_rand_int_range(rand, 0, colours))]
                : guint16(g_rand_int_range(rand, 0, 0x8000));
  g_rand_free(rand);
  return out;
}

// The sum of squared field differences of two pictures.
guint64 picture_error(const Picture &a, const Picture &b) {
  guint64 sum = 0;
  for (size_t i = 0; i < a.size(); ++i)
    for (int shift : {10, 5, 0}) {
      const int d = ((a[i] >> shift) & 0x1f) - ((b[i] >> shift) & 0x1f);
      sum += guint64(d * d);
    }
  return sum;
}

// Peak signal-to-noise ratio of the 5-bit fields, in dB.
double psnr5(const Picture &a, const Picture &b) {
  const guint64 sum = picture_error(a, b);
  if (sum == 0)
    return 99;
  return 10 * std::log10(31.0 * 31.0 * 3.0 * double(a.size()) / double(sum));
}

std::set<int> opcodes(const CodedFrame &f, size_t blocks) {
  std::set<int> out;
  for (size_t k = 0; k < blocks; ++k)
    out.insert(opcode_of(f.code_map, k));
  return out;
}

TEST(MveVideoEncoder, SimpleBlocksTakeTheCheapestExactCoding) {
  // A flat block: its colour, 2 bytes.
  {
    EncoderRun enc(8, 8);
    const CodedFrame f = enc.encode(Picture(64, 0x1234), 0xffff);
    ASSERT_EQ(f.flow, PMF_FLOW_OK);
    EXPECT_EQ(opcode_of(f.code_map, 0), 0xE);
    EXPECT_EQ(f.chunk, (std::vector<guint8>{4, 0, 0x34, 0x12}));
  }
  // The previous picture again: every block 0x0 without data; the one before it: 0x1.
  const Picture a = noise(32 * 16, 1), b = noise(32 * 16, 2);
  EncoderRun enc(32, 16);
  ASSERT_EQ(enc.encode(a, 0xffff).flow, PMF_FLOW_OK);
  const CodedFrame same = enc.encode(a, 0xffff);
  ASSERT_EQ(same.flow, PMF_FLOW_OK);
  EXPECT_EQ(opcodes(same, 8), std::set<int>{0x0});
  EXPECT_EQ(same.chunk, (std::vector<guint8>{2, 0}));
  ASSERT_EQ(enc.encode(b, 0xffff).flow, PMF_FLOW_OK);
  const CodedFrame back = enc.encode(a, 0xffff);
  EXPECT_EQ(opcodes(back, 8), std::set<int>{0x1});
  // Bit 15 of a pixel is no colour: it is cleared, and the block still codes exactly.
  Picture flagged = noise(64, 3);
  for (guint16 &p : flagged)
    p |= 0x8000;
  EncoderRun raw(8, 8);
  const CodedFrame f = raw.encode(flagged, 0xffff);
  ASSERT_EQ(f.flow, PMF_FLOW_OK);
  DecoderRun<guint16> dec(8, 8);
  ASSERT_EQ(dec.decode(f.chunk, f.code_map), 0);
  EXPECT_EQ(dec.picture(), f.picture);
  EXPECT_EQ(f.picture, noise(64, 3));
}

TEST(MveVideoEncoder, TheLossyPassGivesUpWhereItLosesLeast) {
  // Noise: every block raw at 2 + 128 bytes a block. One byte less, the block whose next
  // cheaper coding does best gives up its raw coding; alone, each block's next coding is the
  // one it gets within 127 bytes.
  const int w = 32, h = 16, blocks = 8;
  const Picture source = noise(size_t(w * h), 7);
  EncoderRun lossless(w, h);
  const CodedFrame all_raw = lossless.encode(source, 2 + 128 * blocks);
  ASSERT_EQ(all_raw.flow, PMF_FLOW_OK);
  EXPECT_EQ(opcodes(all_raw, blocks), std::set<int>{0xB});
  EXPECT_EQ(all_raw.picture, source);

  std::vector<guint64> fallback(blocks);
  for (int k = 0; k < blocks; ++k) {
    Picture block(64);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x)
        block[size_t(y * 8 + x)] = source[size_t(((k / 4) * 8 + y) * w + (k % 4) * 8 + x)];
    EncoderRun one(8, 8);
    const CodedFrame f = one.encode(block, 2 + 127);
    ASSERT_EQ(f.flow, PMF_FLOW_OK);
    fallback[size_t(k)] = picture_error(f.picture, block);
  }
  const size_t expected =
      size_t(std::min_element(fallback.begin(), fallback.end()) - fallback.begin());

  EncoderRun lossy(w, h);
  const CodedFrame f = lossy.encode(source, 2 + 128 * blocks - 1);
  ASSERT_EQ(f.flow, PMF_FLOW_OK);
  EXPECT_LE(f.chunk.size(), size_t(2 + 128 * blocks - 1));
  for (size_t k = 0; k < size_t(blocks); ++k)
    EXPECT_EQ(opcode_of(f.code_map, k) == 0xB, k != expected) << "block " << k;
  EXPECT_EQ(picture_error(f.picture, source), fallback[expected]);

  // Too small a budget even for the cheapest codings: no chunk, the picture as it was.
  EncoderRun tiny(w, h);
  const CodedFrame none = tiny.encode(source, 3);
  EXPECT_EQ(none.flow, PMF_FLOW_ERROR);
  EXPECT_EQ(none.picture, source);
}

// One block of each kind, coded alone under every budget from raw down to the cheapest: each
// chunk decodes to the picture written back (a layout the decoder reads otherwise would show),
// and the codings met cover every painted row of the table.
TEST(MveVideoEncoder, EveryPaintedCodingDecodesToWhatWasWrittenBack) {
  std::vector<Picture> kinds = {noise(64, 11), noise(64, 12, 2), noise(64, 13, 4), noise(64, 14, 3),
                                noise(64, 15, 6)};
  // Cells, horizontal and vertical pairs of one colour each, of 4 colours or of their own.
  for (const auto &[cw, ch, colours] :
       std::vector<std::tuple<int, int, int>>{{2, 2, 4}, {2, 1, 4}, {1, 2, 4}, {2, 2, 0}}) {
    const Picture cell = noise(64, guint32(20 + cw * 2 + ch), colours);
    Picture p(64);
    for (int i = 0; i < 64; ++i)
      p[size_t(i)] = cell[size_t((i / 8 / ch) * 8 + (i % 8) / cw)];
    kinds.push_back(p);
  }
  // Halves and quadrants of few colours each.
  const Picture two = noise(64, 16, 2), other = noise(64, 17, 2), third = noise(64, 18, 4);
  for (const auto &[half, split] : std::vector<std::pair<Picture, int>>{
           {two, 0}, {two, 1}, {third, 0}, {third, 1}, {third, 2}}) {
    Picture p(64);
    for (int i = 0; i < 64; ++i) {
      const int x = i % 8, y = i / 8;
      const bool second = split == 0 ? y >= 4 : split == 1 ? x >= 4 : ((x >= 4) != (y >= 4));
      p[size_t(i)] = second ? other[size_t(i)] ^ 0x1084 : half[size_t(i)];
    }
    kinds.push_back(p);
  }
  Picture checkerboard(64);
  for (int i = 0; i < 64; ++i)
    checkerboard[size_t(i)] = ((i / 8 + i % 8) & 1) ? 0x7c00 : 0x03e0;
  kinds.push_back(checkerboard);
  std::set<std::pair<int, size_t>> seen;
  for (size_t kind = 0; kind < kinds.size(); ++kind)
    for (int budget = 130; budget >= 4; --budget) {
      EncoderRun enc(8, 8);
      const CodedFrame f = enc.encode(kinds[kind], guint16(budget));
      ASSERT_EQ(f.flow, PMF_FLOW_OK) << "kind " << kind << ", budget " << budget;
      ASSERT_LE(f.chunk.size(), size_t(budget));
      DecoderRun<guint16> dec(8, 8);
      ASSERT_EQ(dec.decode(f.chunk, f.code_map), 0);
      ASSERT_EQ(dec.picture(), f.picture) << "kind " << kind << ", budget " << budget;
      seen.emplace(opcode_of(f.code_map, 0), f.chunk.size() - 2);
    }
  const std::set<std::pair<int, size_t>> painted = {
      {0xE, 2},  {0x7, 6},  {0xD, 8},  {0x7, 12}, {0x9, 12}, {0x9, 16}, {0x8, 16},
      {0x8, 24}, {0x9, 24}, {0xC, 32}, {0xA, 32}, {0xA, 48}, {0xB, 128}};
  for (const auto &row : painted)
    EXPECT_TRUE(seen.count(row)) << "opcode " << row.first << " with " << row.second << " bytes";
  // Players that follow the original decoder read 0xF in 16-bit pictures as a copy: the
  // checkerboard goes out as two colours per pixel.
  EXPECT_FALSE(seen.count({0xF, 4}));
}

// A block copied from a block of the same picture that the lossy pass then degrades: the
// copy draws what the decoder has there, not the pixels it was chosen for.
TEST(MveVideoEncoder, CopiesWithinThePictureFollowDegradedBlocks) {
  Picture source = noise(16 * 8, 21);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      source[size_t(y * 16 + 8 + x)] = source[size_t(y * 16 + x)];
  EncoderRun lossless(16, 8);
  const CodedFrame exact = lossless.encode(source, 0xffff);
  ASSERT_EQ(exact.flow, PMF_FLOW_OK);
  EXPECT_EQ(opcode_of(exact.code_map, 0), 0xB);
  EXPECT_EQ(opcode_of(exact.code_map, 1), 0x3);
  EXPECT_EQ(exact.chunk.size(), 2u + 128u + 1u);

  EncoderRun lossy(16, 8);
  const CodedFrame f = lossy.encode(source, 2 + 128);
  ASSERT_EQ(f.flow, PMF_FLOW_OK);
  EXPECT_NE(opcode_of(f.code_map, 0), 0xB);
  DecoderRun<guint16> dec(16, 8);
  ASSERT_EQ(dec.decode(f.chunk, f.code_map), 0);
  EXPECT_EQ(dec.picture(), f.picture);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      EXPECT_EQ(f.picture[size_t(y * 16 + 8 + x)], f.picture[size_t(y * 16 + x)]);
}

// ffmpeg's moving test picture, frame after frame under budgets from lossless to tight: the
// decoder draws what the encoder wrote back, every frame, so no error creeps into the
// references; tighter budgets lose more, within bounds.
TEST(MveVideoEncoder, FramesRoundTripUnderEveryBudget) {
  const int w = 64, h = 48, frames = 6;
  const size_t blocks = size_t(w / 8 * h / 8);
  pmf::test::TempDir dir;
  const pmf::test::Bytes raw = pmf::test::ffmpeg_testsrc2(dir, w, h, frames, "rgb555le");
  ASSERT_EQ(raw.size(), size_t(w * h * 2 * frames));
  std::vector<Picture> pictures(frames, Picture(size_t(w * h)));
  for (int i = 0; i < frames; ++i)
    std::memcpy(pictures[size_t(i)].data(), raw.data() + size_t(i * w * h * 2), size_t(w * h * 2));

  struct Case {
    const char *name;
    guint16 budget;
    bool quick;
    double min_psnr;  // over all frames
  };
  const Case cases[] = {
      {"lossless", 0xffff, false, 99},
      {"lossless, quick", 0xffff, true, 99},
      {"a third", guint16(2 + blocks * 40), false, 30},
      {"tight", guint16(2 + blocks * 6), false, 18},
      {"tight, quick", guint16(2 + blocks * 6), true, 18},
  };
  for (const Case &c : cases) {
    EncoderRun enc(w, h, c.quick);
    DecoderRun<guint16> dec(w, h);
    for (int i = 0; i < frames; ++i) {
      const CodedFrame f = enc.encode(pictures[size_t(i)], c.budget);
      ASSERT_EQ(f.flow, PMF_FLOW_OK) << c.name << ", frame " << i;
      EXPECT_LE(f.chunk.size(), c.budget) << c.name;
      const std::set<int> used = opcodes(f, blocks);
      if (i == 0)
        for (int op : {0x0, 0x1, 0x2, 0x4, 0x5})
          EXPECT_FALSE(used.count(op)) << c.name << ": opcode " << op << " in the first frame";
      if (c.quick)
        for (int op : {0x2, 0x3, 0x5})
          EXPECT_FALSE(used.count(op)) << c.name << ": opcode " << op;
      ASSERT_EQ(dec.decode(f.chunk, f.code_map), 0) << c.name << ", frame " << i;
      ASSERT_EQ(dec.picture(), f.picture) << c.name << ", frame " << i;
      EXPECT_GE(psnr5(f.picture, pictures[size_t(i)]), c.min_psnr) << c.name << ", frame " << i;
    }
  }
}

}  // namespace
}  // namespace pmf::mve::test
