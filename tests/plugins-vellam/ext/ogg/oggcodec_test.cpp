// The Ogg demuxer's codec mappings on hand-made packets: the durations the files of the
// demuxer tests do not reach (Opus frame counts and configurations, FLAC block size codes)
// and Theora granule positions of both granule conventions.
#include <gtest/gtest.h>

#include <vector>

#include "plugins-vellam/ext/ogg/oggcodec.h"

namespace pmf::ogg::test {
namespace {

TEST(OggCodecTest, PacketDurations) {
  const struct {
    Codec codec;
    std::vector<guint8> packet;
    gint64 duration;
  } cases[] = {
      {Codec::kOpus, {0x00}, 480},         // SILK 10 ms, one frame
      {Codec::kOpus, {0x18}, 2880},        // SILK 60 ms
      {Codec::kOpus, {0x70}, 480},         // hybrid 10 ms
      {Codec::kOpus, {0x78}, 960},         // hybrid 20 ms
      {Codec::kOpus, {0x80}, 120},         // CELT 2.5 ms
      {Codec::kOpus, {0xF9}, 1920},        // CELT 20 ms, two frames
      {Codec::kOpus, {0xFB, 0x03}, 2880},  // CELT 20 ms, three frames counted
      {Codec::kOpus, {0xFB}, -1},          // the frame count is missing
      {Codec::kOpus, {}, -1},              //
      {Codec::kFlac, {0xFF, 0xF8, 0x19, 0x08, 0x00}, 192},
      {Codec::kFlac, {0xFF, 0xF8, 0x39, 0x08, 0x00}, 1152},
      {Codec::kFlac, {0xFF, 0xF8, 0xC9, 0x08, 0x00}, 4096},
      {Codec::kFlac, {0xFF, 0xF8, 0x69, 0x08, 0x00, 0x1F}, 32},  // 8-bit size after the number
      // A two-byte coded frame number, then a 16-bit size.
      {Codec::kFlac, {0xFF, 0xF8, 0x79, 0x08, 0xC2, 0x80, 0x01, 0xFF}, 512},
      {Codec::kFlac, {0xFF, 0xF8, 0x79, 0x08, 0xC2, 0x80, 0x01}, -1},  // cut short
      {Codec::kFlac, {0xFF, 0xF8, 0x09, 0x08, 0x00}, -1},              // reserved size code
      {Codec::kFlac, {0xFE, 0xF8, 0x19, 0x08, 0x00}, -1},              // no frame sync
  };
  for (const auto &c : cases) {
    StreamFormat format;
    format.codec = c.codec;
    SCOPED_TRACE(::testing::PrintToString(c.packet));
    EXPECT_EQ(packet_duration(&format, c.packet.data(), guint(c.packet.size())), c.duration);
  }
}

// Theora granules: key frame number shifted, plus frames since; counted from one in the
// current convention, from zero before it.
TEST(OggCodecTest, TheoraGranules) {
  StreamFormat format;
  format.codec = Codec::kTheora;
  format.granule_shift = 6;
  format.rate = 25;
  EXPECT_EQ(granule_to_units(format, (10 << 6) | 3), 13);
  EXPECT_EQ(granule_to_units(format, -1), -1);
  format.granule_counts = false;
  EXPECT_EQ(granule_to_units(format, (10 << 6) | 3), 14);
  EXPECT_EQ(units_to_time(format, 25), gint64(PMF_SECOND));
  const guint8 key = 0x00, delta = 0x40;
  EXPECT_TRUE(packet_is_key(format, &key, 1));
  EXPECT_FALSE(packet_is_key(format, &delta, 1));
  EXPECT_FALSE(packet_is_key(format, nullptr, 0));
}

// First packets that are not of a mapped codec, or too short for their codec's header.
TEST(OggCodecTest, UnknownAndShortHeadersAreRefused) {
  const std::vector<std::vector<guint8>> packets = {
      {'f', 'i', 's', 'h', 'e', 'a', 'd', 0},
      {0x01, 'v', 'o', 'r', 'b', 'i', 's', 0, 0, 0, 0, 2},
      {0x80, 't', 'h', 'e', 'o', 'r', 'a', 3, 2, 1},
      {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1},
      {0x7F, 'F', 'L', 'A', 'C', 1, 0, 0, 1, 'f', 'L', 'a', 'C'},
      {'S', 'p', 'e', 'e', 'x', ' ', ' ', ' '},
  };
  for (const auto &packet : packets) {
    StreamFormat format;
    EXPECT_FALSE(identify_stream(packet.data(), guint(packet.size()), &format))
        << ::testing::PrintToString(packet);
  }
}

}  // namespace
}  // namespace pmf::ogg::test
