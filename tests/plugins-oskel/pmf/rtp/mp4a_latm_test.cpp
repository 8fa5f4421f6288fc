// MP4A-LATM over memory: the "config" of common AudioSpecificConfigs and reading it back,
// configs that must be refused, and AudioMuxElements of every length class.
#include "plugins-oskel/pmf/rtp/mp4a_latm.h"

#include <gtest/gtest.h>

namespace pmf::rtp::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(Mp4aLatmTest, ConfigOfCommonStreamsAndBack) {
  struct Case {
    Bytes asc;
    const char *config;
    int object_type;
    int rate;
    int channels;
  };
  const Case cases[] = {
      // AAC LC at 44.1 kHz stereo, as ffmpeg's SDP writes it.
      {{0x12, 0x10}, "400024203fc0", 2, 44100, 2},
      {{0x11, 0x88}, "400023103fc0", 2, 48000, 1},
      // HE-AAC (SBR) at 24 kHz mono with a 48 kHz extension.
      {{0x2B, 0x09, 0x88, 0x00}, nullptr, 5, 24000, 1},
  };
  for (const Case &c : cases) {
    const std::string config = latm_config(c.asc);
    if (c.config) {
      EXPECT_EQ(config, c.config);
    }
    const auto asc = parse_latm_config(config);
    ASSERT_TRUE(asc) << config;
    EXPECT_EQ(asc->object_type, c.object_type);
    EXPECT_EQ(asc->rate, c.rate);
    EXPECT_EQ(asc->channels, c.channels);
    // The config read back is the given one, without the padding bits of the last byte.
    EXPECT_EQ(Bytes(asc->bytes.begin(), asc->bytes.end()),
              Bytes(c.asc.begin(), c.asc.begin() + std::ptrdiff_t(asc->bytes.size())));
  }
}

TEST(Mp4aLatmTest, RefusesConfigsItCannotRead) {
  for (const char *config : {"", "4", "zz002420", "c00024203fc0" /* version 1 */,
                             "401024203fc0" /* two programs */, "4000", "4000f8203fc0"}) {
    EXPECT_FALSE(parse_latm_config(config)) << config;
  }
}

TEST(Mp4aLatmTest, AudioMuxElementsOfEveryLength) {
  for (std::size_t size : {0u, 1u, 254u, 255u, 256u, 509u, 510u, 1000u}) {
    Bytes frame(size, 0x5A);
    Bytes payload = latm_length(size);
    EXPECT_EQ(payload.size(), size / 255 + 1) << size;
    payload.insert(payload.end(), frame.begin(), frame.end());
    const Bytes second = {3, 1, 2, 3};
    payload.insert(payload.end(), second.begin(), second.end());
    const auto frames = split_latm_payload(payload);
    ASSERT_TRUE(frames) << size;
    ASSERT_EQ(frames->size(), 2u);
    EXPECT_EQ(Bytes((*frames)[0].begin(), (*frames)[0].end()), frame);
    EXPECT_EQ(Bytes((*frames)[1].begin(), (*frames)[1].end()), (Bytes{1, 2, 3}));
  }
  EXPECT_FALSE(split_latm_payload(Bytes{5, 1, 2}));
  EXPECT_FALSE(split_latm_payload(Bytes{0xFF, 0xFF}));
}

}  // namespace
}  // namespace pmf::rtp::test
