// The MPEG audio header decoder that the parser and the type finder share: the order of the
// static checks, the tables, and what a free-format header gives.

#include <pmf/audio/mpegaudioheader.h>

#include <gtest/gtest.h>

namespace {

using pmf::audio::MpegAudioHeaderFault;

// A header with each field given: MPEG-1 layer III 128 kbit/s 44100 Hz stereo by default.
constexpr guint32 header(guint version = 3, guint layer_bits = 1, guint bitrate = 9, guint rate = 0,
                         guint padding = 0, guint mode = 0, guint emphasis = 0) {
  return 0xFFE00000u | version << 19 | layer_bits << 17 | 1u << 16 | bitrate << 12 | rate << 10 |
         padding << 9 | mode << 6 | emphasis;
}

// The first fault in check order wins, so a header broken twice names the earlier field.
TEST(MpegAudioHeader, ChecksFieldsInOrder) {
  struct Case {
    guint32 word;
    MpegAudioHeaderFault fault;
  } cases[] = {
      {header(), MpegAudioHeaderFault::kNone},
      {header() & ~0x00200000u, MpegAudioHeaderFault::kSync},
      {header(1, 0), MpegAudioHeaderFault::kVersion},
      {header(3, 0, 0), MpegAudioHeaderFault::kLayer},
      {header(3, 1, 0, 3), MpegAudioHeaderFault::kFreeFormat},
      {header(3, 1, 15, 3), MpegAudioHeaderFault::kBitrate},
      {header(3, 1, 9, 3), MpegAudioHeaderFault::kSampleRate},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(pmf::audio::mpeg_audio_header_fault(c.word), c.fault) << std::hex << c.word;
  }
  EXPECT_TRUE(pmf::audio::mpeg_audio_header_reserved_emphasis(header(3, 1, 9, 0, 0, 0, 2)));
  EXPECT_FALSE(pmf::audio::mpeg_audio_header_reserved_emphasis(header()));
}

TEST(MpegAudioHeader, TablesHoldNoRateForFreeAndReservedIndexes) {
  for (int lsf = 0; lsf < 2; ++lsf) {
    for (int layer = 0; layer < 3; ++layer) {
      EXPECT_EQ(pmf::audio::mp3types_bitrates[lsf][layer][0], 0);
      EXPECT_EQ(pmf::audio::mp3types_bitrates[lsf][layer][15], 0);
    }
  }
  EXPECT_EQ(pmf::audio::mp3types_freqs[2][2], 8000);
}

// A free-format header decodes everything but its bitrate and length, which only the
// distance to the next header tells.
TEST(MpegAudioHeader, FreeFormatHasNoLength) {
  pmf::audio::MpegAudioHeader h = pmf::audio::mpeg_audio_header_parse(header(3, 1, 0, 0, 1, 3));
  EXPECT_EQ(h.layer, 3);
  EXPECT_EQ(h.version, 1);
  EXPECT_EQ(h.rate, 44100);
  EXPECT_EQ(h.channels, 1);
  EXPECT_EQ(h.padding, 1);
  EXPECT_EQ(h.bitrate, 0);
  EXPECT_EQ(h.frame_length, 0u);
  EXPECT_EQ(pmf::audio::mpeg_audio_slot_size(1), 4u);
  EXPECT_EQ(pmf::audio::mpeg_audio_slot_size(3), 1u);
  // The reference length of a table rate: 144 x 128000 / 44100 = 417 bytes.
  EXPECT_EQ(pmf::audio::mpeg_audio_header_parse(header()).frame_length, 417u);
}

}  // namespace
