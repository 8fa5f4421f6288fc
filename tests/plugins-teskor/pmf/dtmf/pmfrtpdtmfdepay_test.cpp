// "rtpdtmfdepay": between test pads, the tone of each event for the longest duration its
// packets report (repeats adding nothing), rounded by "unit-time" and cut by "max-duration",
// stamped from the event's first packet; other telephone events and short packets; then
// "rtpdtmfsrc" packets turned back into the keys, directly and through the RTP session manager
// over UDP on loopback.
#include "plugins-teskor/pmf/dtmf/dtmf_tone.h"
#include "tests/plugins-teskor/pmf/dtmf/dtmf_test_support.h"
#include "tests/support/pmf_test_harness.h"
#include "tests/support/pmf_test_launch.h"

#include <pmf/rtp/pmfrtpbuffer.h>

#include <gtest/gtest.h>

namespace pmf::dtmf::test {
namespace {

// Serves both the pushed packets and "udpsrc", which cannot learn caps from the datagrams. Payload
// type 101 must match the one push() writes and the sender's "pt=101".
const char kCaps[] =
    "application/x-rtp, media=(string)audio, payload=(int)101, clock-rate=(int)8000, "
    "encoding-name=(string)TELEPHONE-EVENT";

// What one packet reports. Packets with the same |rtp_time| belong to one event, and |duration|
// counts from the event's start in units of 1/8000 s: 400 is 50 ms.
struct Sent {
  guint32 rtp_time;
  guint8 event;
  guint16 duration;
  bool end;
};

class Depayloader {
 public:
  Depayloader() : caps_(kAdopt, pmf_caps_from_string(kCaps)) {}
  PmfElement *element() const { return element_.element(); }

  PmfFlowReturn push(const Sent &sent, PmfClockTime time, guint payload_size = 4) {
    PmfBuffer *packet = pmf_rtp_buffer_new_allocate(payload_size, 0, 0);
    pmf_rtp_buffer_set_payload_type(packet, 101);
    pmf_rtp_buffer_set_seq(packet, seq_++);
    pmf_rtp_buffer_set_timestamp(packet, sent.rtp_time);
    // The event is written whole into a local array and then cut to |payload_size|, so that a
    // packet with room for only 2 or 3 bytes is not overrun. Volume 10 is also the one tone()
    // uses, which keeps the expected samples at the same level.
    guint8 payload[kTelephoneEventSize];
    write_telephone_event({sent.event, sent.end, 10, sent.duration}, payload);
    std::memcpy(pmf_rtp_buffer_get_payload(packet), payload,
                std::min<guint>(payload_size, kTelephoneEventSize));
    pmf_buffer_set_caps(packet, caps_.get());
    PMF_BUFFER_TIMESTAMP(packet) = time;
    // The push takes over the packet, so it is not unreferenced here, whatever the result.
    return pmf_pad_push(element_.src(), packet);
  }
  std::vector<PmfBuffer *> output() const { return element_.output(); }
  pmf::test::CheckedElement &checked() { return element_; }

 private:
  pmf::test::CheckedElement element_{"rtpdtmfdepay"};
  CapsRef caps_;
  guint16 seq_ = 1000;
};

std::vector<gint16> tone(int number, std::size_t samples) {
  ToneGenerator generator;
  generator.start(number, 10, 8000);
  std::vector<gint16> out(samples);
  generator.fill(out);
  return out;
}

// Both limits are in milliseconds, and 0 leaves them off. |sizes| must not be empty, because the
// test reads the caps of the first buffer out.
struct Case {
  const char *name;
  guint unit_time;
  guint max_duration;
  std::vector<guint16> durations;  // of the packets of one event, the last sent as its end
  std::vector<std::size_t> sizes;  // samples of the buffers out
};

void PrintTo(const Case &c, std::ostream *os) {
  *os << c.name;
}

class RtpDtmfDepayEvent : public ::testing::TestWithParam<Case> {};

TEST_P(RtpDtmfDepayEvent, SoundsTheLongestDurationReported) {
  const Case &c = GetParam();
  Depayloader depay;
  g_object_set(depay.element(), "unit-time", c.unit_time, "max-duration", c.max_duration, NULL);
  // The shared RTP time 5000 makes these packets one event, and only the last carries the end
  // flag.
  for (std::size_t i = 0; i < c.durations.size(); ++i)
    ASSERT_EQ(depay.push({5000, 5, c.durations[i], i + 1 == c.durations.size()},
                         PMF_SECOND + i * 50 * PMF_MSECOND),
              PMF_FLOW_OK);
  // The end sent again adds nothing.
  ASSERT_EQ(depay.push({5000, 5, c.durations.back(), true}, 2 * PMF_SECOND), PMF_FLOW_OK);

  const std::vector<PmfBuffer *> out = depay.output();
  ASSERT_EQ(out.size(), c.sizes.size());
  std::vector<gint16> samples;
  std::size_t at = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    EXPECT_EQ(PMF_BUFFER_SIZE(out[i]), c.sizes[i] * 2) << i;
    // Times count the samples already out from the first packet's time, not from the arrival of
    // later packets. In "Plain" the fourth packet arrives at 1.15 s, but the buffer it brings is
    // stamped 1 s + 800 / 8000 s = 1.1 s.
    EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out[i]), PMF_SECOND + at * PMF_SECOND / 8000) << i;
    EXPECT_EQ(PMF_BUFFER_DURATION(out[i]), c.sizes[i] * PMF_SECOND / 8000) << i;
    const auto *data = reinterpret_cast<const gint16 *>(PMF_BUFFER_DATA(out[i]));
    samples.insert(samples.end(), data, data + c.sizes[i]);
    at += c.sizes[i];
  }
  // The buffers joined must equal one unbroken tone, so each has to take up the wave where the one
  // before left it.
  EXPECT_EQ(samples, tone(5, at));
  const PmfStructure *s = pmf_caps_get_structure(PMF_BUFFER_CAPS(out[0]), 0);
  int rate = 0, channels = 0;
  EXPECT_TRUE(pmf_structure_get_int(s, "rate", &rate) && rate == 8000);
  EXPECT_TRUE(pmf_structure_get_int(s, "channels", &channels) && channels == 1);
}

// "UnitTime" rounds up to 100 ms, which is 800 samples: 400 gives 800, the report of 800 adds
// nothing, and 1200 rounds to 1600 and gives 800 more. "MaxDuration" stops at 800 samples, so the
// report of 1200 adds nothing. In "MaxDurationInsideAPacket" 70 ms is 560 samples, so the second
// packet gives only 160 of its 400. "OnlyAnEnd" sounds in full an event known from its end packet
// alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, RtpDtmfDepayEvent,
    ::testing::Values(Case{"Plain", 0, 0, {400, 400, 800, 1200, 1200}, {400, 400, 400}},
                      Case{"OnlyAnEnd", 0, 0, {640}, {640}},
                      Case{"UnitTime", 100, 0, {400, 800, 1200, 1200}, {800, 800}},
                      Case{"MaxDuration", 0, 100, {400, 800, 1200}, {400, 400}},
                      Case{"MaxDurationInsideAPacket", 0, 70, {400, 800}, {400, 160}}),
    ::testing::PrintToStringParamName());

TEST(RtpDtmfDepay, EachEventStartsItsOwnToneAtItsOwnTime) {
  Depayloader depay;
  ASSERT_EQ(depay.push({100, 1, 400, false}, PMF_SECOND), PMF_FLOW_OK);
  ASSERT_EQ(depay.push({100, 1, 800, true}, PMF_SECOND + 50 * PMF_MSECOND), PMF_FLOW_OK);
  ASSERT_EQ(depay.push({2000, 12, 400, false}, 3 * PMF_SECOND), PMF_FLOW_OK);
  // Other telephone events (a flash, code 16) are not sounded.
  ASSERT_EQ(depay.push({3000, 16, 400, false}, 4 * PMF_SECOND), PMF_FLOW_OK);
  const std::vector<PmfBuffer *> out = depay.output();
  // Two buffers come from event 1 and one from event 12, so the third is where the new tone must
  // start afresh. The flash is accepted with PMF_FLOW_OK but adds no buffer.
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out[2]), 3 * PMF_SECOND);
  const auto *data = reinterpret_cast<const gint16 *>(PMF_BUFFER_DATA(out[2]));
  EXPECT_EQ(std::vector<gint16>(data, data + 400), tone(12, 400));
}

TEST(RtpDtmfDepay, ShortPacketsAreDroppedWithOneWarning) {
  Depayloader depay;
  ASSERT_EQ(depay.push({100, 1, 400, false}, PMF_SECOND, 3), PMF_FLOW_OK);
  ASSERT_EQ(depay.push({100, 1, 800, false}, PMF_SECOND, 2), PMF_FLOW_OK);
  EXPECT_TRUE(depay.output().empty());
  std::vector<PmfMessage *> warnings = depay.checked().pop_messages(PMF_MESSAGE_WARNING);
  EXPECT_EQ(warnings.size(), 1u);
  for (PmfMessage *m : warnings)
    pmf_message_unref(m);
  // A good packet after them sounds.
  ASSERT_EQ(depay.push({100, 1, 400, false}, PMF_SECOND), PMF_FLOW_OK);
  EXPECT_EQ(depay.output().size(), 1u);
}

TEST(RtpDtmfDepay, TurnsRtpdtmfsrcPacketsBackIntoTheKeys) {
  // With a redundancy of 2 the source repeats packets, and the repeats must not lengthen the tones
  // or add keys.
  pmf::test::LaunchPipeline pipeline(
      "rtpdtmfsrc name=src packet-redundancy=2 ! rtpdtmfdepay ! dtmfdetect ! fakesink name=sink");
  ASSERT_NE(pmf_element_set_state(pipeline.pipeline(), PMF_STATE_PLAYING),
            PMF_STATE_CHANGE_FAILURE);
  press(pipeline.element("src"), "159#", 100, 60);
  EXPECT_EQ(detected_keys(pipeline.bus(), 4), "159#");
  pmf_element_set_state(pipeline.pipeline(), PMF_STATE_NULL);
}

TEST(RtpDtmfDepay, KeysCrossTheRtpSessionManagerOverUdp) {
  // The receiver has to play first: port 0 lets the system pick a free port, which is known only
  // once the socket is bound and is then written into the sender's description.
  pmf::test::LaunchPipeline receiver(
      "pmfrtpbin name=rtpbin latency=100 udpsrc name=udp port=0 caps=\"" + std::string(kCaps) +
      "\" ! rtpbin.recv_rtp_sink_0 rtpbin. ! rtpdtmfdepay ! dtmfdetect ! fakesink name=sink");
  ASSERT_NE(pmf_element_set_state(receiver.pipeline(), PMF_STATE_PLAYING),
            PMF_STATE_CHANGE_FAILURE);
  gint port = 0;
  g_object_get(receiver.element("udp"), "port", &port, NULL);
  ASSERT_GT(port, 0);
  pmf::test::LaunchPipeline sender(
      "pmfrtpbin name=rtpbin rtpdtmfsrc name=src pt=101 ! rtpbin.send_rtp_sink_0 "
      "rtpbin.send_rtp_src_0 ! udpsink name=sink host=127.0.0.1 port=" +
      std::to_string(port));
  ASSERT_NE(pmf_element_set_state(sender.pipeline(), PMF_STATE_PLAYING), PMF_STATE_CHANGE_FAILURE);
  press(sender.element("src"), "159#", 100, 60);
  // The keys are read from the receiver's bus, so they can only have come through the socket.
  EXPECT_EQ(detected_keys(receiver.bus(), 4), "159#");
  pmf_element_set_state(sender.pipeline(), PMF_STATE_NULL);
  pmf_element_set_state(receiver.pipeline(), PMF_STATE_NULL);
}

}  // namespace
}  // namespace pmf::dtmf::test
