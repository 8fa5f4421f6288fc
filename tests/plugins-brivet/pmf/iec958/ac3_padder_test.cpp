// The AC-3 padder: bursts equal to ffmpeg's at every rate, however the input is cut; frame
// sizes from the table; corrupted CRCs and false sync words.
#include "plugins-brivet/pmf/iec958/ac3_padder.h"
#include <gtest/gtest.h>

#include <cstring>

#include "tests/plugins-brivet/pmf/iec958/iec958_test_media.h"

namespace pmf::iec958::test {
namespace {

// Pushes |in| in pieces of |piece| bytes and returns every burst, joined.
Bytes pad(const Bytes &in, size_t piece, size_t *bursts = nullptr) {
  ac3_padder p;
  ac3p_init(&p);
  Bytes out;
  size_t n = 0;
  for (size_t o = 0; o < in.size(); o += piece) {
    ac3p_push_data(&p, in.data() + o, std::min(piece, in.size() - o));
    while (ac3p_parse(&p) == AC3P_EVENT_FRAME) {
      const auto *f = reinterpret_cast<const guint8 *>(&p.frame);
      out.insert(out.end(), f, f + AC3P_IEC_FRAME_SIZE);
      n++;
    }
  }
  ac3p_clear(&p);
  if (bursts)
    *bursts = n;
  return out;
}

struct Case {
  const char *name;
  size_t piece;
};

class PadderFiles : public ::testing::TestWithParam<Case> {};

TEST_P(PadderFiles, BurstsEqualFfmpegs) {
  for (const char *file : {"a48", "a44", "a32"}) {
    SCOPED_TRACE(file);
    const Bytes expected = spdif_big_endian(file);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(pad(read_media(std::string(file) + ".ac3"), GetParam().piece), expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Pieces, PadderFiles,
                         ::testing::Values(Case{"Whole", 1 << 20}, Case{"Bytes", 1},
                                           Case{"Odd", 997}),
                         [](const ::testing::TestParamInfo<Case> &p) {
                           return std::string(p.param.name);
                         });

TEST(Padder, FirstBurstOf448kFrame) {
  const Bytes out = pad(read_media("a48.ac3"), 4096);
  ASSERT_GE(out.size(), size_t{AC3P_IEC_FRAME_SIZE});
  EXPECT_EQ(out[0], 0xF8);
  EXPECT_EQ(out[1], 0x72);
  EXPECT_EQ(out[2], 0x4E);
  EXPECT_EQ(out[3], 0x1F);
  EXPECT_EQ(out[5], 0x01);
  EXPECT_EQ(out[6], 0x38);  // 896 words: 14336 bits
  EXPECT_EQ(out[7], 0x00);
  for (size_t i = 8 + 1792; i < AC3P_IEC_FRAME_SIZE; i++) {
    ASSERT_EQ(out[i], 0) << i;
  }
}

TEST(Padder, OddFrameSizeCodeAt441HasOneWordMore) {
  // 44.1 kHz frames alternate between the even and odd codes of their bit rate.
  const Bytes in = read_media("a44.ac3");
  ac3_padder p;
  ac3p_init(&p);
  ac3p_push_data(&p, in.data(), in.size());
  std::vector<std::pair<guint, guint>> sizes;  // (frmsizecod, words)
  while (ac3p_parse(&p) == AC3P_EVENT_FRAME && sizes.size() < 20)
    sizes.emplace_back(p.frame.code & 0x3F, p.ac3_frame_size);
  ac3p_clear(&p);
  bool odd = false, even = false;
  for (auto [code, words] : sizes) {
    EXPECT_EQ(p.rate, 44100u);
    if (code == 28) {  // 384 kbit/s
      EXPECT_EQ(words, 835u);
      even = true;
    } else if (code == 29) {
      EXPECT_EQ(words, 836u);
      odd = true;
    }
  }
  EXPECT_TRUE(odd && even);
}

TEST(Padder, BadCrcDropsOneFrame) {
  Bytes in = read_media("a48.ac3");
  const size_t frame = 1792;
  in[2 * frame + 500] ^= 0x40;  // inside the third frame
  size_t bursts = 0;
  const Bytes out = pad(in, 1000, &bursts);
  const Bytes all = spdif_big_endian("a48");
  ASSERT_EQ(bursts, all.size() / AC3P_IEC_FRAME_SIZE - 1);
  Bytes expected(all.begin(), all.begin() + 2 * AC3P_IEC_FRAME_SIZE);
  expected.insert(expected.end(), all.begin() + 3 * AC3P_IEC_FRAME_SIZE, all.end());
  EXPECT_EQ(out, expected);
}

TEST(Padder, FalseSyncWordsAreSkipped) {
  // 0B 0B: the second byte goes with the first; 0B 77 with a reserved rate code: skipped.
  Bytes in = {0x00, 0x0B, 0x0B, 0x77, 0x0B, 0x77, 0x00, 0x00, 0xC0, 0x00, 0x00};
  const Bytes stream = read_media("a32.ac3");
  in.insert(in.end(), stream.begin(), stream.end());
  EXPECT_EQ(pad(in, 3), spdif_big_endian("a32"));
}

}  // namespace
}  // namespace pmf::iec958::test
