// The trim of decoded audio at the end of a stream: by the padding a packet marks, by Ogg
// granule positions counted from where the stream is, and neither while the position is unknown
// after a flush.
#include "pmf-ffmpeg/ext/ffmpeg/decodetrim.h"

#include <gtest/gtest.h>

#include <vector>

namespace pmf::ffmpeg::test {
namespace {

struct Packet {
  gint64 granule;         // -1: none
  guint64 padding;        // samples marked at its end
  guint64 decoded, kept;  // samples decoded, and how many go out
};

struct TrimCase {
  const char *name;
  gint64 start;  // the position before the first packet, -1: unknown
  std::vector<Packet> packets;
};

class DecodeTrimCases : public ::testing::TestWithParam<TrimCase> {};

TEST_P(DecodeTrimCases, KeepsWhatTheContainerSaysTheStreamHolds) {
  const TrimCase &c = GetParam();
  DecodeTrim trim;
  trim.restart(c.start);
  for (std::size_t i = 0; i < c.packets.size(); i++) {
    const Packet &p = c.packets[i];
    trim.begin_packet(p.granule, p.padding);
    EXPECT_EQ(trim.keep(p.decoded), p.kept) << c.name << " packet " << i;
    trim.end_packet();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, DecodeTrimCases,
    ::testing::Values(
        // Matroska: the last packet marks 648 samples of its 960 as padding.
        TrimCase{"padding", -1, {{-1, 0, 960, 960}, {-1, 648, 960, 312}}},
        // More padding than the packet decodes to leaves nothing.
        TrimCase{"padding_beyond_packet", -1, {{-1, 2000, 960, 0}}},
        // Ogg Opus: the codec leaves out the 312 samples of pre-skip (648 of the first 960
        // go out); pages end at granules 1920 and 3460, the last 580 samples into its packet.
        TrimCase{"granules",
                 312,
                 {{-1, 0, 648, 648}, {1920, 0, 960, 960}, {-1, 0, 960, 960}, {3460, 0, 960, 580}}},
        // A header page's granule position (0) that reaches the decoder, which gives no
        // samples for it, leaves the count where the codec's delay put it.
        TrimCase{"header_granule", 312, {{0, 0, 0, 0}, {-1, 0, 648, 648}, {1600, 0, 960, 640}}},
        // A granule before the position ends the stream at once.
        TrimCase{"granule_behind", 960, {{900, 0, 960, 0}, {-1, 0, 960, 960}}},
        // After a flush the first granule tells where the stream is; only later ones trim.
        TrimCase{
            "after_flush", -1, {{-1, 0, 960, 960}, {48000, 0, 960, 960}, {48500, 0, 960, 500}}}),
    [](const ::testing::TestParamInfo<TrimCase> &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pmf::ffmpeg::test
