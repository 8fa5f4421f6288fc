// The module's plain code over memory: RTCP compounds written and read back, compounds that
// must be refused, sequence statistics under loss, reordering, duplicates and wrap, and the
// jitter queue's order.
#include "plugins-oskel/pmf/pmfrtpmanager/rtcp_packet.h"

#include <gtest/gtest.h>

#include "plugins-oskel/pmf/pmfrtpmanager/jitter_queue.h"
#include "plugins-oskel/pmf/pmfrtpmanager/rtp_stats.h"

namespace pmf::pmfrtpmanager::test {
namespace {

// Each value sits where a coding slip would show. The cumulative loss is a signed 24-bit field, so
// -3 travels as 0xFFFFFD and needs sign extension on reading, while 0x7FFFFF is the largest
// positive count. 70000 is 65536 + 4464, a sequence number after one wrap. The last argument of
// write_rtcp_compound appends the BYE, which names the report's own SSRC.
TEST(RtcpCompoundTest, SenderReportWithBlocksSdesAndByeReadsBack) {
  RtcpReport report;
  report.ssrc = 0x11223344;
  report.sender = SenderInfo{0x0102030405060708ull, 160000, 1000, 160000};
  report.blocks.push_back({0xAABBCCDD, 25, -3, 70000, 12, 0x01020304, 65536});
  report.blocks.push_back({0x01020304, 0, 0x7FFFFF, 5, 0, 0, 0});
  const auto bytes = write_rtcp_compound(report, "user@host", true);
  // RTCP lengths count 32-bit words, so the SDES text has to be padded for the compound to end on
  // a multiple of four.
  ASSERT_EQ(bytes.size() % 4, 0u);
  const auto parsed = parse_rtcp_compound(bytes.data(), bytes.size());
  ASSERT_TRUE(parsed);
  ASSERT_EQ(parsed->reports.size(), 1u);
  const RtcpReport &r = parsed->reports[0];
  EXPECT_EQ(r.ssrc, report.ssrc);
  ASSERT_TRUE(r.sender);
  EXPECT_EQ(r.sender->ntp_time, report.sender->ntp_time);
  EXPECT_EQ(r.sender->rtp_time, 160000u);
  EXPECT_EQ(r.sender->packet_count, 1000u);
  EXPECT_EQ(r.sender->octet_count, 160000u);
  ASSERT_EQ(r.blocks.size(), 2u);
  EXPECT_EQ(r.blocks[0].packets_lost, -3);  // negative counts keep their sign
  EXPECT_EQ(r.blocks[0].fraction_lost, 25);
  EXPECT_EQ(r.blocks[0].ext_highest_seq, 70000u);
  EXPECT_EQ(r.blocks[0].lsr, 0x01020304u);
  EXPECT_EQ(r.blocks[0].dlsr, 65536u);
  EXPECT_EQ(r.blocks[1].packets_lost, 0x7FFFFF);
  ASSERT_EQ(parsed->sdes.size(), 1u);
  EXPECT_EQ(parsed->sdes[0].cname, "user@host");
  EXPECT_EQ(parsed->bye, std::vector<std::uint32_t>{0x11223344});
  EXPECT_TRUE(looks_like_rtcp(bytes.data(), bytes.size()));
}

TEST(RtcpCompoundTest, ReceiverReportWithCnameOfEveryLength) {
  // Lengths 0 to 5 go through every remainder modulo 4, and so every amount of padding after the
  // text; 255 is the longest a one-octet length can announce. The empty name must still come back
  // as an SDES entry.
  for (std::size_t len : {0, 1, 2, 3, 4, 5, 255}) {
    RtcpReport report;
    report.ssrc = 7;
    const std::string cname(len, 'c');
    const auto bytes = write_rtcp_compound(report, cname, false);
    const auto parsed = parse_rtcp_compound(bytes.data(), bytes.size());
    ASSERT_TRUE(parsed) << len;
    EXPECT_FALSE(parsed->reports[0].sender);
    ASSERT_EQ(parsed->sdes.size(), 1u) << len;
    EXPECT_EQ(parsed->sdes[0].cname, cname);
    EXPECT_TRUE(parsed->bye.empty());
  }
}

// Each case changes one thing in a compound that parses. The receiver report with one block takes
// 8 + 24 = 32 bytes, so the SDES packet starts at offset 32.
TEST(RtcpCompoundTest, RefusesBrokenCompounds) {
  RtcpReport report;
  report.ssrc = 9;
  report.blocks.push_back({1, 0, 0, 0, 0, 0, 0});
  const auto good = write_rtcp_compound(report, "x", true);
  struct Case {
    const char *what;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<Case> cases;
  // data() of an empty vector may be null, so the parser has to cope with a null pointer and size
  // 0.
  cases.push_back({"empty", {}});
  cases.push_back({"truncated", {good.begin(), good.end() - 1}});
  auto bad_version = good;
  // The version is the top two bits of the first byte: 0x81 becomes 0x41, version 1 with the block
  // count untouched.
  bad_version[0] = (bad_version[0] & 0x3F) | 0x40;
  cases.push_back({"version 1", bad_version});
  auto too_long = good;
  // The length field holds words minus one. 0xFF in its low byte announces 256 words, 1024 bytes,
  // far more than the buffer has.
  too_long[3] = 0xFF;
  cases.push_back({"length past the end", too_long});
  auto sdes_first = std::vector<std::uint8_t>(good.begin() + 32, good.end());
  cases.push_back({"SDES first", sdes_first});
  auto padded_first = good;
  // 0x20 is the padding bit, which RTCP allows on the last packet of a compound alone; here the
  // SDES and BYE follow.
  padded_first[0] |= 0x20;
  cases.push_back({"padding before the last packet", padded_first});
  auto more_blocks = good;
  // Two blocks need 8 + 48 = 56 bytes, but the packet's own length still says 32. The bytes of the
  // SDES behind it must not be read as a block.
  more_blocks[0] = 0x82;  // two blocks announced, room for one
  cases.push_back({"more blocks than room", more_blocks});
  for (const Case &c : cases)
    EXPECT_FALSE(parse_rtcp_compound(c.bytes.data(), c.bytes.size())) << c.what;
  // The unchanged compound parses, so the refusals above come from the changes and not from the
  // base.
  EXPECT_TRUE(parse_rtcp_compound(good.data(), good.size()));
}

// Loss is what was expected, highest - first + 1, less what was received. For "two lost" that is
// 15 - 10 + 1 = 6 against 4 received. Duplicates raise neither figure.
TEST(SequenceTrackerTest, CountsLossReorderDuplicatesAndWrap) {
  struct Case {
    const char *what;
    std::vector<std::uint16_t> seqs;
    std::uint32_t received;
    std::int32_t lost;
    // The sequence number extended by 65536 for each wrap, so 1 after 65535 reads as 65537.
    std::uint32_t ext_highest;
  };
  // A far jump is held back until the next number in sequence confirms it. 30000 alone changes
  // nothing, and 12 carries on from 11. When 30001 follows 30000 the statistics start afresh at
  // 30001, which leaves 2 received, none lost and 10 and 11 forgotten.
  const Case cases[] = {
      {"in order", {10, 11, 12, 13}, 4, 0, 13},
      {"two lost", {10, 11, 14, 15}, 4, 2, 15},
      {"reordered", {10, 12, 11, 13}, 4, 0, 13},
      {"duplicated", {10, 11, 11, 12, 11}, 3, 0, 12},
      {"wrapping", {65534, 65535, 0, 1}, 4, 0, 65536 + 1},
      {"reordered across the wrap", {65534, 0, 65535, 1}, 4, 0, 65536 + 1},
      // Before the first packet, behind it across the wrap: not counted, nothing lost.
      {"before the first, across the wrap", {5, 65535, 6}, 2, 0, 6},
      {"lost across the wrap", {65534, 1, 2}, 3, 2, 65536 + 2},
      {"an unconfirmed jump", {10, 11, 30000, 12}, 3, 0, 12},
      {"a confirmed jump restarts", {10, 11, 30000, 30001, 30002}, 2, 0, 30002},
  };
  for (const Case &c : cases) {
    SequenceTracker t;
    for (std::uint16_t seq : c.seqs)
      t.update(seq);
    EXPECT_EQ(t.received(), c.received) << c.what;
    EXPECT_EQ(t.lost(), c.lost) << c.what;
    EXPECT_EQ(t.ext_highest_seq(), c.ext_highest) << c.what;
  }
}

// The fraction is in 256ths, rounded down: 24 * 256 / 99 gives 62, and 256 / 101 gives 2. Taking
// it also starts the next interval, so the order of the calls matters.
TEST(SequenceTrackerTest, FractionLostCoversTheIntervalSinceTheLastReport) {
  SequenceTracker t;
  for (std::uint16_t seq = 0; seq < 100; ++seq)
    if (seq % 4 != 3)
      t.update(seq);
  // 99 expected up to 98 (seq 99 was dropped, so the highest is 98), 75 received.
  EXPECT_EQ(t.take_fraction_lost(), std::uint8_t((24 * 256) / 99));
  // No loss in this range itself. Counted from the start, 25 lost of 200 would give 32, so the
  // expected 2 proves that the first interval was left out.
  for (std::uint16_t seq = 100; seq < 200; ++seq)
    t.update(seq);
  // 99, dropped at the end of the first interval, counts in the second: 1 of 101.
  EXPECT_EQ(t.take_fraction_lost(), std::uint8_t(256 / 101));
}

// update() takes the RTP timestamp and the arrival time in the same clock units. Their difference
// is the transit, and each change D of it moves the jitter by (|D| - J) / 16.
TEST(JitterEstimatorTest, ConstantTransitGivesNoJitterAndAlternatingDelayConverges) {
  JitterEstimator steady;
  for (std::uint32_t i = 0; i < 100; ++i)
    steady.update(i * 160, 5000 + i * 160);
  EXPECT_EQ(steady.jitter(), 0u);
  JitterEstimator shaky;
  for (std::uint32_t i = 0; i < 1000; ++i)
    shaky.update(i * 160, 5000 + i * 160 + (i % 2) * 80);
  // |D| is always 80: J converges to it.
  EXPECT_NEAR(double(shaky.jitter()), 80.0, 2.0);
  // A sender whose timestamps jump by half the clock's range, back and forth: |D| is the
  // distance modulo 2^32, at most 2^31, and the jitter heads for it.
  JitterEstimator jumpy;
  for (std::uint32_t i = 0; i < 1000; ++i)
    jumpy.update(i * 160 + (i % 2) * 0x80000000u, 5000 + i * 160);
  EXPECT_NEAR(double(jumpy.jitter()), double(0x80000000u), double(0x80000000u) / 100);
  // Transits of -2000000000 and then 2000000000: 4000000000 apart, which is 294967296 the
  // other way round.
  JitterEstimator wild;
  // With two packets there is a single D, so the jitter is exactly a sixteenth of it: 294967296 /
  // 16 = 18435456.
  wild.update(2000000000u, 0);
  wild.update(2294967296u, 0);
  EXPECT_EQ(wild.jitter(), 294967296u / 16);
}

// The values 1, 2 and 3 are numbered in the order they should come out, whatever order they go in.
TEST(JitterQueueTest, ReordersAndRefusesDuplicatesAndLatePackets) {
  JitterQueue<int> q;
  using Insert = JitterQueue<int>::Insert;
  EXPECT_EQ(q.insert(65534, 1), Insert::kQueued);
  EXPECT_EQ(q.insert(0, 3), Insert::kQueued);  // 65535 missing, across the wrap
  EXPECT_EQ(q.insert(0, 3), Insert::kDuplicate);
  // Nothing has been popped yet, so there is no number to measure from and the gap is 0 although
  // 65535 is missing.
  EXPECT_EQ(q.gap(), 0u);
  EXPECT_EQ(q.pop(), 1);
  // The gap counts the numbers missing between the last one popped, 65534, and the head, 0.
  EXPECT_EQ(q.gap(), 1u);
  EXPECT_EQ(q.insert(65535, 2), Insert::kQueued);
  EXPECT_EQ(q.gap(), 0u);
  EXPECT_EQ(q.pop(), 2);
  EXPECT_EQ(q.pop(), 3);
  // 0 has already left the queue, so 65535 now lies behind the output position and may not be
  // queued again.
  EXPECT_EQ(q.insert(65535, 9), Insert::kLate);
  EXPECT_TRUE(q.empty());
}

// With two members the bandwidth alone would allow a report every 2 * 100 / (64000 * 0.05) =
// 0.0625 s, so the 5 s minimum decides, halved before the first report. The results are the plain
// interval, without the random factor RTCP applies to it.
TEST(RtcpIntervalTest, FollowsTheMinimumAndGrowsWithMembers) {
  EXPECT_DOUBLE_EQ(rtcp_interval(2, 1, 100, 64000, true, true), 2.5);
  EXPECT_DOUBLE_EQ(rtcp_interval(2, 1, 100, 64000, true, false), 5.0);
  // 1000 receivers of 100-octet reports over 0.75 * 5 % of 8000 octets/s.
  EXPECT_NEAR(rtcp_interval(1001, 1, 100, 8000, false, false), 1000 * 100 / 300.0, 1e-6);
}

// NTP time has seconds since 1900 in the upper 32 bits and the fraction in the lower; 2208988800 s
// separate 1900 from 1970. The middle 32 bits, the form used for LSR, keep 16 bits of each.
TEST(NtpTimeTest, UnixEpochAndFractions) {
  EXPECT_EQ(ntp_from_unix_usec(0), 2208988800ull << 32);
  EXPECT_EQ(ntp_from_unix_usec(500000) & 0xFFFFFFFFu, 0x80000000u);
  EXPECT_EQ(ntp_middle(ntp_from_unix_usec(1500000)),
            std::uint32_t(((2208988801ull << 32) | 0x80000000u) >> 16));
}

}  // namespace
}  // namespace pmf::pmfrtpmanager::test
