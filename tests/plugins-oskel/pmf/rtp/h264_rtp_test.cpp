// H.264 in RTP over memory: byte streams and length-prefixed buffers cut into NAL units,
// avcC records read, and access units packetised at every size (single units, STAP-A, FU-A)
// and gathered back unchanged, with lost fragments dropped.
#include "plugins-oskel/pmf/rtp/h264_rtp.h"

#include <gtest/gtest.h>

namespace pmf::rtp::test {
namespace {

std::vector<Bytes> as_bytes(const std::vector<NalUnit> &units) {
  std::vector<Bytes> out;
  for (NalUnit u : units)
    out.emplace_back(u.begin(), u.end());
  return out;
}

TEST(H264RtpTest, SplitsByteStreamsAndLengthPrefixedBuffers) {
  const Bytes stream = {9, 9, 0, 0, 0, 1, 0x67, 1, 2, 0, 0, 1, 0x68, 3, 0, 0, 0, 0, 1, 0x65, 4, 0};
  EXPECT_EQ(as_bytes(split_annexb(stream)),
            (std::vector<Bytes>{{0x67, 1, 2}, {0x68, 3}, {0x65, 4, 0}}));
  EXPECT_TRUE(split_annexb(Bytes{1, 2, 3}).empty());
  const Bytes avc = {0, 2, 0x67, 1, 0, 1, 0x68, 0, 9, 0x65};  // the last one runs past the end
  EXPECT_EQ(as_bytes(split_avc(avc, 2)), (std::vector<Bytes>{{0x67, 1}, {0x68}}));
  EXPECT_TRUE(split_avc(avc, 5).empty());
}

TEST(H264RtpTest, ReadsAvcConfigurationRecords) {
  const Bytes avcc = {1, 0x42, 0xC0, 0x1E, 0xFF, 0xE1, 0, 3, 0x67, 0x42, 0xC0, 1, 0, 2, 0x68, 0xCE};
  const auto config = parse_avcc(avcc);
  ASSERT_TRUE(config);
  EXPECT_EQ(config->length_size, 4u);
  EXPECT_EQ(config->sps, (std::vector<Bytes>{{0x67, 0x42, 0xC0}}));
  EXPECT_EQ(config->pps, (std::vector<Bytes>{{0x68, 0xCE}}));
  EXPECT_FALSE(parse_avcc(Bytes(avcc.begin(), avcc.end() - 1)));
  EXPECT_FALSE(parse_avcc(Bytes{2, 0, 0, 0, 0xFF, 0}));
  EXPECT_EQ(profile_level_id(config->sps[0]), "");  // too short
  EXPECT_EQ(profile_level_id(Bytes{0x67, 0x42, 0xC0, 0x1E}), "42c01e");
  const std::vector<Bytes> sets = {{0x67, 0x42, 0xC0, 0x1E}, {0x68, 0xCE, 0x3C, 0x80}};
  EXPECT_EQ(parse_sprop_parameter_sets(sprop_parameter_sets(sets)), sets);
}

TEST(H264RtpTest, AccessUnitsSurvivePacketisingAtEverySize) {
  // Parameter sets, an SEI and two slices of a frame of every length class.
  std::vector<Bytes> units = {{0x67, 0x42, 0xC0, 0x1E, 1}, {0x68, 0xCE, 0x3C}, Bytes(40, 0x06)};
  units.push_back(Bytes(1000, 0));
  units.back()[0] = 0x65;
  for (std::size_t i = 1; i < units.back().size(); ++i)
    units.back()[i] = std::uint8_t(i * 7);
  units.push_back({0x41, 9, 9});
  std::vector<NalUnit> spans(units.begin(), units.end());
  Bytes expected;
  for (const Bytes &u : units) {
    expected.insert(expected.end(), {0, 0, 0, 1});
    expected.insert(expected.end(), u.begin(), u.end());
  }
  for (std::size_t mtu : {3u, 4u, 10u, 50u, 60u, 100u, 999u, 1000u, 1001u, 1500u, 4000u}) {
    const auto packets = packetize_h264(spans, mtu);
    ASSERT_FALSE(packets.empty()) << mtu;
    bool stap = false;
    bool fu = false;
    H264Depacketizer depacketizer;
    for (const Bytes &p : packets) {
      EXPECT_LE(p.size(), mtu);
      stap |= (p[0] & 0x1F) == 24;
      fu |= (p[0] & 0x1F) == 28;
      EXPECT_TRUE(depacketizer.push(p, false)) << mtu;
    }
    EXPECT_EQ(depacketizer.take_access_unit(), expected) << mtu;
    EXPECT_EQ(fu, mtu < 1000) << mtu;
    EXPECT_EQ(stap, mtu >= 13) << mtu;  // the parameter sets fit together from 13 bytes
  }
}

TEST(H264RtpTest, LostFragmentsDropTheirUnitAndBadPayloadsAreRefused) {
  Bytes big(300, 0x11);
  big[0] = 0x65;
  const auto packets = packetize_h264({NalUnit(big)}, 100);
  ASSERT_EQ(packets.size(), 4u);
  H264Depacketizer d;
  EXPECT_TRUE(d.push(packets[0], false));
  // The second fragment is lost: the rest cannot be placed.
  EXPECT_FALSE(d.push(packets[2], true));
  EXPECT_FALSE(d.push(packets[3], false));
  EXPECT_TRUE(d.empty());
  EXPECT_TRUE(d.push(Bytes{0x41, 1}, false));
  EXPECT_EQ(d.take_access_unit(), (Bytes{0, 0, 0, 1, 0x41, 1}));
  const std::vector<Bytes> bad = {{}, {24}, {24, 0, 5, 1}, {24, 0, 0}, {28}, {0}, {30, 1}};
  for (const Bytes &p : bad)
    EXPECT_FALSE(d.push(p, false)) << p.size();
  EXPECT_TRUE(d.empty());
}

}  // namespace
}  // namespace pmf::rtp::test
