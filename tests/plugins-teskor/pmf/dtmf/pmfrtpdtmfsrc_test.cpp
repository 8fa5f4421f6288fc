// "rtpdtmfsrc" between a test pad, its packets read back by an RFC 4733 decoder of the test:
// the marked first packet and the end packet each sent "packet-redundancy" times, durations
// growing by one interval under the event's timestamp, the caps that describe the stream, the
// next event's timestamp, and an event longer than one segment going on in a second one.
#include "plugins-teskor/pmf/dtmf/dtmf_tone.h"
#include "tests/plugins-teskor/pmf/dtmf/dtmf_test_support.h"

#include <pmf/rtp/pmfrtpbuffer.h>

#include <gtest/gtest.h>

namespace pmf::dtmf::test {
namespace {

using Buffers = std::vector<MiniObjectRef<PmfBuffer>>;

struct Packet {
  guint16 seq;
  guint32 rtp_time;
  bool marker;
  guint8 pt;
  guint32 ssrc;
  TelephoneEvent event;
  PmfClockTime time;
};

std::vector<Packet> decode(const Buffers &buffers) {
  std::vector<Packet> packets;
  for (const auto &b : buffers) {
    PmfBuffer *buffer = b.get();
    EXPECT_TRUE(pmf_rtp_buffer_validate(buffer));
    EXPECT_EQ(pmf_rtp_buffer_get_payload_len(buffer), kTelephoneEventSize);
    const auto event = read_telephone_event(
        {pmf_rtp_buffer_get_payload(buffer), pmf_rtp_buffer_get_payload_len(buffer)});
    if (!event) {
      ADD_FAILURE() << "short payload";
      continue;
    }
    packets.push_back({pmf_rtp_buffer_get_seq(buffer), pmf_rtp_buffer_get_timestamp(buffer),
                       pmf_rtp_buffer_get_marker(buffer) != FALSE,
                       pmf_rtp_buffer_get_payload_type(buffer), pmf_rtp_buffer_get_ssrc(buffer),
                       *event, PMF_BUFFER_TIMESTAMP(buffer)});
  }
  return packets;
}

std::size_t ends(const Buffers &buffers) {
  std::size_t n = 0;
  for (const Packet &p : decode(buffers))
    n += p.event.end;
  return n;
}

struct Case {
  guint clock_rate;
  guint redundancy;
};

class RtpDtmfSrcEvents : public ::testing::TestWithParam<Case> {};

TEST_P(RtpDtmfSrcEvents, ReadBackByAnRfc4733Decoder) {
  const Case c = GetParam();
  const guint step = c.clock_rate / 20;  // clock units in 50 ms
  PlayingSource source("rtpdtmfsrc");
  g_object_set(source.element(), "pt", 101u, "ssrc", 1234u, "clock-rate", c.clock_rate,
               "packet-redundancy", c.redundancy, NULL);
  source.play();
  ASSERT_TRUE(source.send(dtmf_request(true, 11, 7)));
  ASSERT_TRUE(source.wait_for([&](const Buffers &b) { return b.size() >= c.redundancy + 4; }));
  ASSERT_TRUE(source.send(dtmf_request(false)));
  ASSERT_TRUE(source.wait_for([&](const Buffers &b) { return ends(b) == c.redundancy; }));
  const std::size_t first_event = source.received().size();
  ASSERT_TRUE(source.send(dtmf_request(true, 1, 20)));
  ASSERT_TRUE(source.wait_for([&](const Buffers &b) { return b.size() > first_event; }));
  pmf_element_set_state(source.element(), PMF_STATE_PAUSED);
  const Buffers buffers = source.received();
  const std::vector<Packet> packets = decode(buffers);
  ASSERT_GT(packets.size(), first_event);

  // The stream's caps.
  const PmfStructure *s = pmf_caps_get_structure(PMF_BUFFER_CAPS(buffers[0].get()), 0);
  int pt = 0, rate = 0;
  guint ssrc = 0, clock_base = 0, seqnum_base = 0;
  EXPECT_TRUE(pmf_structure_has_name(s, "application/x-rtp"));
  EXPECT_STREQ(pmf_structure_get_string(s, "media"), "audio");
  EXPECT_STREQ(pmf_structure_get_string(s, "encoding-name"), "TELEPHONE-EVENT");
  EXPECT_TRUE(pmf_structure_get_int(s, "payload", &pt) && pt == 101);
  EXPECT_TRUE(pmf_structure_get_int(s, "clock-rate", &rate) && rate == int(c.clock_rate));
  EXPECT_TRUE(pmf_structure_get_uint(s, "ssrc", &ssrc) && ssrc == 1234u);
  EXPECT_TRUE(pmf_structure_get_uint(s, "clock-base", &clock_base));
  EXPECT_TRUE(pmf_structure_get_uint(s, "seqnum-base", &seqnum_base));
  EXPECT_EQ(packets[0].seq, seqnum_base);
  EXPECT_EQ(packets[0].rtp_time, clock_base);

  // The first event: marked start sent again, durations growing, end sent again. Without a
  // clock the source may make packets faster than the stop arrives, so the event may have gone
  // on in a further segment: what counts is the time since the event's start, the segment's
  // offset plus its duration.
  const std::size_t n = first_event;
  ASSERT_GE(n, 2 * c.redundancy + 3);
  const std::size_t tone_packets = n - c.redundancy;  // before the end packets
  auto since_start = [&](const Packet &p) {
    return guint32(p.rtp_time - packets[0].rtp_time) + p.event.duration;
  };
  for (std::size_t i = 0; i < packets.size(); ++i) {
    const Packet &p = packets[i];
    EXPECT_EQ(p.seq, guint16(packets[0].seq + i)) << i;
    EXPECT_EQ(p.pt, 101) << i;
    EXPECT_EQ(p.ssrc, 1234u) << i;
    if (i >= n)
      continue;
    EXPECT_EQ(p.event.event, 11) << i;
    EXPECT_EQ(p.event.volume, 7) << i;
    EXPECT_EQ(p.marker, i == 0) << i;
    EXPECT_GT(p.event.duration, 0) << i;
    if (i < c.redundancy) {
      EXPECT_EQ(since_start(p), step) << i;
      EXPECT_EQ(p.time, 0u) << i;
    } else if (i < tone_packets) {
      EXPECT_EQ(since_start(p), (i - c.redundancy + 2) * step) << i;
      EXPECT_EQ(p.time, (i - c.redundancy + 1) * 50 * PMF_MSECOND) << i;
    } else {
      EXPECT_EQ(p.rtp_time, packets[tone_packets - 1].rtp_time) << i;
      EXPECT_EQ(p.event.duration, packets[tone_packets - 1].event.duration) << i;
    }
    EXPECT_EQ(p.event.end, i >= tone_packets) << i;
  }
  // The next event starts, marked, where the first one ended (no clock here).
  const Packet &next = packets[n];
  EXPECT_TRUE(next.marker);
  EXPECT_FALSE(next.event.end);
  EXPECT_EQ(next.event.event, 1);
  EXPECT_EQ(next.event.volume, 20);
  EXPECT_EQ(next.event.duration, step);
  EXPECT_EQ(next.rtp_time, packets[0].rtp_time + since_start(packets[n - 1]));
}

INSTANTIATE_TEST_SUITE_P(Cases, RtpDtmfSrcEvents,
                         ::testing::Values(Case{8000, 1}, Case{8000, 3}, Case{16000, 5}));

TEST(RtpDtmfSrc, AnEventLongerThanASegmentGoesOnInTheNext) {
  PlayingSource source("rtpdtmfsrc");
  source.play();
  ASSERT_TRUE(source.send(dtmf_request(true, 0, 10)));
  // 163 packets of 400 units fill a segment (65200); a few more go on in the next.
  ASSERT_TRUE(source.wait_for([](const Buffers &b) { return b.size() >= 170; }));
  ASSERT_TRUE(source.send(dtmf_request(false)));
  ASSERT_TRUE(source.wait_for([](const Buffers &b) { return ends(b) == 1; }));
  const std::vector<Packet> packets = decode(source.received());
  ASSERT_GE(packets.size(), 171u);
  for (std::size_t i = 0; i < 163; ++i) {
    EXPECT_EQ(packets[i].rtp_time, packets[0].rtp_time) << i;
    EXPECT_EQ(packets[i].event.duration, (i + 1) * 400) << i;
  }
  EXPECT_EQ(packets[163].rtp_time, packets[0].rtp_time + 65200);
  EXPECT_EQ(packets[163].event.duration, 400);
  EXPECT_FALSE(packets[163].marker);
  const Packet &last = packets.back();
  EXPECT_TRUE(last.event.end);
  // The end reports the whole event: its segment's offset and duration (more segments may have
  // followed before the stop arrived).
  EXPECT_EQ(guint32(last.rtp_time - packets[0].rtp_time) + last.event.duration,
            (packets.size() - 1) * 400);
}

TEST(RtpDtmfSrc, RefusesRequestsItCannotSend) {
  PlayingSource source("rtpdtmfsrc");
  source.play();
  EXPECT_FALSE(source.send(dtmf_request(true, 16, 10)));
  EXPECT_FALSE(source.send(dtmf_request(true, 1, 10, 0)));
  g_usleep(20000);
  EXPECT_TRUE(source.received().empty());
}

}  // namespace
}  // namespace pmf::dtmf::test
