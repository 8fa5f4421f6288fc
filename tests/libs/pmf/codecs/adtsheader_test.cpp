// The ADTS header: what a written header decodes to, the AudioSpecificConfig it stands for,
// and the headers refused on either side.
#include "libs/pmf/codecs/adtsheader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace pmf::codecs {
namespace {

TEST(AdtsHeader, WrittenHeadersDecodeToTheirStream) {
  const struct {
    gint object_type, rate_index, channel_config;
    std::size_t payload;
    guint8 config[2];
  } cases[] = {{2, 4, 2, 300, {0x12, 0x10}},    // LC, 44.1 kHz, stereo
               {2, 3, 6, 1000, {0x11, 0xB0}},   // LC, 48 kHz, 5.1
               {1, 11, 1, 0, {0x0D, 0x88}},     // main, 8 kHz, mono
               {4, 0, 7, 8184, {0x20, 0x38}}};  // LTP, 96 kHz, 7.1, the longest frame
  for (const auto &c : cases) {
    guint8 bytes[kAdtsHeaderSize];
    ASSERT_TRUE(adts_header_write(c.object_type, c.rate_index, c.channel_config, c.payload, bytes));
    AdtsHeader header;
    ASSERT_TRUE(adts_header_parse(bytes, sizeof bytes, &header));
    EXPECT_EQ(header.mpeg_version, 4);
    EXPECT_EQ(header.object_type, c.object_type);
    EXPECT_EQ(header.rate, aac_sample_rate(guint(c.rate_index)));
    EXPECT_EQ(header.channels, c.channel_config == 7 ? 8 : c.channel_config);
    EXPECT_EQ(header.frame_length, c.payload + kAdtsHeaderSize);
    EXPECT_EQ(header.header_length, kAdtsHeaderSize);
    EXPECT_EQ(header.raw_blocks, 1u);
    guint8 config[2];
    adts_header_audio_specific_config(header, config);
    EXPECT_EQ(config[0], c.config[0]);
    EXPECT_EQ(config[1], c.config[1]);
  }
}

TEST(AdtsHeader, RefusesWhatIsNoHeaderAndWhatNoHeaderHolds) {
  guint8 good[kAdtsHeaderSize];
  ASSERT_TRUE(adts_header_write(2, 4, 2, 100, good));
  AdtsHeader header;
  EXPECT_FALSE(adts_header_parse(good, kAdtsHeaderSize - 1, &header));
  const struct {
    const char *what;
    void (*damage)(guint8 *bytes);
  } damages[] = {{"sync", [](guint8 *b) { b[0] = 0xFE; }},
                 {"layer", [](guint8 *b) { b[1] |= 0x02; }},
                 {"frequency index 15", [](guint8 *b) { b[2] |= 0x3C; }},
                 {"frame length 5", [](guint8 *b) {
                    b[3] &= 0xFC;
                    b[4] = 0;
                    b[5] = guint8((5 << 5) | (b[5] & 0x1F));
                  }}};
  for (const auto &d : damages) {
    guint8 bytes[kAdtsHeaderSize];
    std::copy(good, good + kAdtsHeaderSize, bytes);
    d.damage(bytes);
    EXPECT_FALSE(adts_header_parse(bytes, sizeof bytes, &header)) << d.what;
  }
  guint8 bytes[kAdtsHeaderSize];
  EXPECT_FALSE(adts_header_write(5, 4, 2, 100, bytes));   // no ADTS profile
  EXPECT_FALSE(adts_header_write(2, 13, 2, 100, bytes));  // reserved frequency index
  EXPECT_FALSE(adts_header_write(2, 4, 8, 100, bytes));   // no channel configuration 8
  EXPECT_FALSE(adts_header_write(2, 4, 2, 8185, bytes));  // longer than 13 bits say
  EXPECT_EQ(aac_sample_rate_index(44100), 4);
  EXPECT_EQ(aac_sample_rate_index(44000), -1);
}

// A walk over frames adds their samples and stops before a frame cut short, bytes that are no
// header, or a header of another sample rate.
TEST(AdtsHeader, WalkCountsTheSamplesOfWholeFrames) {
  std::vector<guint8> stream;
  const auto add_frame = [&](gint rate_index, std::size_t payload) {
    guint8 header[kAdtsHeaderSize];
    ASSERT_TRUE(adts_header_write(2, rate_index, 2, payload, header));
    stream.insert(stream.end(), header, header + kAdtsHeaderSize);
    stream.insert(stream.end(), payload, 0x5A);
  };
  for (std::size_t payload : {100u, 3u, 250u})
    add_frame(4, payload);
  const std::size_t whole = stream.size();
  const struct {
    const char *what;
    std::size_t size;
    std::size_t walked;
    guint64 samples;
  } cases[] = {{"three frames", whole, whole, 3 * 1024},
               {"the last cut short", whole - 1, whole - 257, 2 * 1024},
               {"no header", 3, 0, 0}};
  for (const auto &c : cases) {
    guint64 samples = 0;
    EXPECT_EQ(adts_frames_walk(stream.data(), c.size, &samples), c.walked) << c.what;
    EXPECT_EQ(samples, c.samples) << c.what;
  }
  add_frame(3, 10);
  stream.insert(stream.end(), {0x00, 0x01, 0x02});
  guint64 samples = 0;
  EXPECT_EQ(adts_frames_walk(stream.data(), stream.size(), &samples), whole) << "another rate";
  EXPECT_EQ(samples, 3u * 1024);
}

}  // namespace
}  // namespace pmf::codecs
