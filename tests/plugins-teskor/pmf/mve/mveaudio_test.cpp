// The MVE audio DPCM codec: the delta table, the indices chosen for single steps, chunk
// layout, decoding with clamping, and full-scale jumps that decode to what the encoder
// assumed.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "plugins-teskor/pmf/mve/mveaudio.h"

namespace pmf::mve::test {
namespace {

std::vector<guint8> le16(const std::vector<int> &samples) {
  std::vector<guint8> out;
  for (int s : samples) {
    out.push_back(guint8(s & 0xff));
    out.push_back(guint8((s >> 8) & 0xff));
  }
  return out;
}

std::vector<guint8> encode(const std::vector<int> &samples, int channels) {
  std::vector<guint8> chunk(samples.size() + size_t(channels));
  const std::vector<guint8> pcm = le16(samples);
  EXPECT_EQ(mve_compress_audio(chunk.data(), pcm.data(), guint16(chunk.size()), guint8(channels)),
            0);
  return chunk;
}

std::vector<int> decode(const std::vector<guint8> &chunk, size_t samples, int channels) {
  std::vector<gint16> out(samples);
  ipaudio_uncompress(out.data(), guint16(samples * 2), chunk.data(), guint16(channels));
  return {out.begin(), out.end()};
}

TEST(MveAudioTable, DeltasAsTheDecoderAddsThem) {
  EXPECT_EQ(kAudioDeltas.values[0], 0);
  EXPECT_EQ(kAudioDeltas.values[43], 43);
  EXPECT_EQ(kAudioDeltas.values[44], 47);
  EXPECT_EQ(kAudioDeltas.values[119], 32589);
  EXPECT_EQ(kAudioDeltas.values[120], -29973);  // 35563 in 16 bits
  EXPECT_EQ(kAudioDeltas.values[127], -1);      // 65535 in 16 bits
  EXPECT_EQ(kAudioDeltas.values[128], 1);
  EXPECT_EQ(kAudioDeltas.values[129], 1);  // -65535 in 16 bits
  EXPECT_EQ(kAudioDeltas.values[255], -1);
  EXPECT_EQ(kAudioDeltas.values[137], -32589);
}

TEST(MveAudioEncoder, SingleStepsTakeTheirIndices) {
  struct Case {
    int from, to;
    guint8 index;
    int decoded;
  };
  const Case cases[] = {
      {100, 100, 0, 100}, {0, 43, 43, 43},       {0, -1, 255, -1},
      {0, 50, 45, 51},    {1000, 950, 211, 949},  // -50: 256 - 45, reconstructing -51
      {0, 44, 43, 43},                            // ln(44) x 11.5131 = 43.57
  };
  for (const Case &c : cases) {
    const std::vector<guint8> chunk = encode({c.from, c.to}, 1);
    ASSERT_EQ(chunk.size(), 3u);
    EXPECT_EQ(chunk[2], c.index) << c.from << " to " << c.to;
    EXPECT_EQ(decode(chunk, 2, 1), (std::vector<int>{c.from, c.decoded}));
  }
}

TEST(MveAudioEncoder, StereoChunksInterleaveTheChannels) {
  // Four samples per channel: 2 x 2 header bytes and 6 index bytes.
  const std::vector<int> samples = {10, -10, 20, -20, 30, -30, 30, -30};
  const std::vector<guint8> chunk = encode(samples, 2);
  EXPECT_EQ(chunk.size(), 10u);
  EXPECT_EQ(chunk[0], 10);
  EXPECT_EQ(chunk[2], guint8(-10 & 0xff));
  EXPECT_EQ(chunk[3], 0xff);
  EXPECT_EQ(decode(chunk, 8, 2), samples);
}

TEST(MveAudioDecoder, ClampsItsRunningValue) {
  // 32700, then +1081 (index 80): clamped to 32767; then -1 (255).
  const std::vector<guint8> chunk = {0xbc, 0x7f, 80, 255};
  EXPECT_EQ(decode(chunk, 3, 1), (std::vector<int>{32700, 32767, 32766}));
}

TEST(MveAudioCodec, FullScaleJumpsDecodeToWhatTheEncoderAssumed) {
  // A full-scale square wave: the jumps are larger than any delta the decoder adds as it is.
  std::vector<int> samples;
  for (int period = 0; period < 6; ++period)
    for (int i = 0; i < 40; ++i)
      samples.push_back(period % 2 ? 32767 : -32768);
  const std::vector<int> decoded = decode(encode(samples, 1), samples.size(), 1);
  // Three steps reach any level; from then on the output holds it.
  for (size_t i = 0; i < samples.size(); ++i) {
    if (i % 40 >= 3) {
      ASSERT_LE(std::abs(decoded[i] - samples[i]), 64) << "sample " << i;
    }
  }
}

TEST(MveAudioCodec, ASineSurvivesTheRoundTrip) {
  std::vector<int> samples;
  for (int i = 0; i < 2000; ++i)
    samples.push_back(int(std::lround(20000 * std::sin(i * 0.05))));
  const std::vector<int> decoded = decode(encode(samples, 1), samples.size(), 1);
  double error = 0;
  for (size_t i = 0; i < samples.size(); ++i)
    error += std::abs(decoded[i] - samples[i]);
  EXPECT_LT(error / double(samples.size()), 80.0);
}

}  // namespace
}  // namespace pmf::mve::test
