// The TTA file format over memory: header values, frame counts and timing, the frame table
// and the frame playing at a given time.
#include "plugins-teskor/pmf/tta/ttaformat.h"

#include <gtest/gtest.h>

#include <vector>

namespace pmf::tta::test {
namespace {

// Checks the TTA parsing functions on bytes and Header values built in memory, with no file and no
// decoder. header_bytes builds a well-formed little-endian header for the parsing test: 18 bytes
// of fields, then a CRC over those 18, so the CRC has to be appended last. The other tests fill a
// Header by hand or build a frame table, whose CRC likewise follows its entries.
std::vector<guint8> header_bytes(guint16 channels, guint16 bits, guint32 rate, guint32 length) {
  std::vector<guint8> out = {'T', 'T', 'A', '1', 1, 0};
  auto put = [&](guint64 v, int n) {
    for (int i = 0; i < n; ++i)
      out.push_back(guint8(v >> (8 * i)));
  };
  put(channels, 2);
  put(bits, 2);
  put(rate, 4);
  put(length, 4);
  put(crc32(out.data(), out.size()), 4);
  return out;
}

TEST(TtaFormat, ReadsTheHeaderAndChecksItsCrc) {
  std::vector<guint8> bytes = header_bytes(2, 16, 44100, 100000);
  Header header = read_header(bytes.data());
  EXPECT_EQ(header.channels, 2);
  EXPECT_EQ(header.bits, 16);
  EXPECT_EQ(header.rate, 44100u);
  EXPECT_EQ(header.data_length, 100000u);
  EXPECT_TRUE(header.crc_ok);
  // Byte 18 is the first of the stored CRC, so the fields stay intact and only the comparison can
  // fail.
  bytes[18] ^= 1;
  EXPECT_FALSE(read_header(bytes.data()).crc_ok);
  // The CRC of IEEE 802.3 over "123456789".
  const guint8 check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(crc32(check, sizeof check), 0xCBF43926u);
}

struct Playable {
  guint16 channels, bits;
  guint32 rate;
  bool playable;
};

TEST(TtaFormat, PlaysOnlyRatesChannelsAndWidthsADecoderTakes) {
  // Both ends of the rate range are accepted, 8000 and 96000, and the values one outside are
  // refused.
  const Playable cases[] = {
      {1, 8, 8000, true},    {2, 24, 96000, true},  {2, 16, 44100, true},  {1, 16, 0, false},
      {1, 16, 7999, false},  {1, 16, 96001, false}, {0, 16, 44100, false}, {3, 16, 44100, false},
      {2, 12, 44100, false}, {2, 32, 44100, false},
  };
  for (const Playable &c : cases) {
    Header header;
    header.channels = c.channels;
    header.bits = c.bits;
    header.rate = c.rate;
    EXPECT_EQ(header_is_playable(header), c.playable)
        << c.channels << " " << c.bits << " " << c.rate;
  }
}

TEST(TtaFormat, FramesHoldTheirShareOfSamplesAndTheLastOneTheRest) {
  EXPECT_EQ(frame_length(44100), 46080u);
  // The length is the rate times 256/245, rounded down: 48000 gives 50155.1, so 50155.
  EXPECT_EQ(frame_length(48000), 50155u);
  EXPECT_EQ(frame_length(8000), 8359u);
  Header header;
  header.rate = 44100;
  header.data_length = 100000;  // 46080 + 46080 + 7840
  EXPECT_EQ(frame_count(header), 3u);
  EXPECT_EQ(last_frame_duration(header, 3), guint64(7840) * 1000000000 / 44100);
  // An exact multiple of the frame length has no empty frame after its whole ones.
  header.data_length = 2 * 46080;
  EXPECT_EQ(frame_count(header), 2u);
  EXPECT_EQ(last_frame_duration(header, 2), guint64(46080) * 1000000000 / 44100);
  header.data_length = 0;
  EXPECT_EQ(frame_count(header), 0u);
}

TEST(TtaFormat, IndexPlacesFramesAfterTheTable) {
  std::vector<guint8> table = {10, 0, 0, 0, 20, 0, 0, 0, 5, 0, 0, 0};
  const guint32 crc = crc32(table.data(), table.size());
  for (int i = 0; i < 4; ++i)
    table.push_back(guint8(crc >> (8 * i)));
  PmfTtaIndex index[3];
  EXPECT_TRUE(fill_index(table.data(), 3, index));
  // Data starts after the 22-byte header, three 4-byte sizes and the table's CRC, at 38; the sizes
  // 10 and 20 then put the next frames at 48 and 68.
  EXPECT_EQ(index[0].pos, 22u + 12 + 4);
  EXPECT_EQ(index[1].pos, 22u + 12 + 4 + 10);
  EXPECT_EQ(index[2].pos, 22u + 12 + 4 + 30);
  EXPECT_EQ(index[2].size, 5u);
  EXPECT_EQ(index[1].time, 1044897959u);
  EXPECT_EQ(index[2].time, 2089795918u);
  table[0] = 11;
  EXPECT_FALSE(fill_index(table.data(), 3, index));
}

// Frame starts are rounded down to whole nanoseconds, and the lookup has to agree with them: frame
// 1 starts at 1044897959, though the unrounded 1044897959.18 is later. The largest time would give
// a number beyond 32 bits, so the answer stops at G_MAXUINT32 - 1.
TEST(TtaFormat, TimeFindsTheFramePlayingThen) {
  const struct {
    guint64 time;
    guint32 frame;
  } cases[] = {
      {0, 0},          {1044897958, 0},
      {1044897959, 1}, {2089795917, 1},
      {2089795918, 2}, {2900000000, 2},  // frame 2 starts at 2.09 s
      {3200000000, 3}, {G_MAXUINT64, G_MAXUINT32 - 1},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(frame_at(c.time), c.frame) << c.time;
  }
}

}  // namespace
}  // namespace pmf::tta::test
