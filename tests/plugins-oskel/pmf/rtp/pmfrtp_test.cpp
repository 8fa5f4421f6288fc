// The rtp module's elements as the module registers them, between test pads: G.711 audio that
// sox writes, through the A-law and mu-law payloaders and back through the depayloaders; the
// Siren payloader's framing and refusals; the MPEG-1 system-stream depayloader's clock rate
// and output times.
#include <gtest/gtest.h>
#include <pmf/rtp/pmfbasertpdepayload.h>
#include <pmf/rtp/pmfbasertppayload.h>
#include <pmf/rtp/pmfrtpbuffer.h>

#include <pmf/cxx/ref.h>
#include <cstring>

#include "tests/plugins-oskel/pmf/rtp/g711_files.h"
#include "tests/support/pmf_test_harness.h"

namespace pmf::rtp::test {
namespace {

using pmf::test::CheckedElement;

// Runs each element alone inside a CheckedElement: a test feeds bytes or packets in at src(), and
// the buffers the element sends on collect in output(), where the checks read them. Input bytes
// are split by push_caps_and_data or wrapped in packets built by hand. Payloader tests finish with
// an end-of-stream event before they count or join packets, since a last, partly filled packet may
// still be waiting. The G.711 test chains two such harnesses, so packets from the first have to
// outlive it. The parameterised tests take formats and expected values from case structs, and one
// test calls the payloader's set_caps directly, without pads.
Bytes bytes_of(PmfBuffer *buffer) {
  return Bytes(PMF_BUFFER_DATA(buffer), PMF_BUFFER_DATA(buffer) + PMF_BUFFER_SIZE(buffer));
}

// Stops at the first push that does not return PMF_FLOW_OK and hands that result back, so a caller
// sees the failure itself and not a later one. Empty data pushes nothing and returns PMF_FLOW_OK.
// The caps made here serve all the pushes and are released on the single way out.
PmfFlowReturn push_caps_and_data(CheckedElement &element, const char *caps_text, const Bytes &data,
                                 std::size_t chunk) {
  PmfCaps *caps = pmf_caps_from_string(caps_text);
  PmfFlowReturn ret = PMF_FLOW_OK;
  for (std::size_t pos = 0; pos < data.size() && ret == PMF_FLOW_OK; pos += chunk) {
    // The last piece may be shorter: 4000 bytes in chunks of 333 make twelve full pushes (3996
    // bytes) and one of 4.
    const std::size_t n = std::min(chunk, data.size() - pos);
    // Times as a sample counter gives them.
    ret = element.push(data.data() + pos, n, caps, pos * PMF_SECOND / 8000);
  }
  pmf_caps_unref(caps);
  return ret;
}

struct G711Case {
  // Becomes the suffix of the generated test name, so it may hold only letters, digits and
  // underscores.
  const char *name;
  const char *sox_type;
  const char *pay;
  const char *depay;
  const char *audio_caps;
  // The static payload type of the law, 8 for A-law and 0 for mu-law, expected in each packet and
  // in the caps.
  guint8 pt;
  const char *encoding;
};

class G711Test : public ::testing::TestWithParam<G711Case> {};

// Checks both directions in one go: the payloads joined in order must equal the input, and so must
// the depayloader's output from the same packets.
TEST_P(G711Test, WholeSamplesWithinTheMtuAndBackByteForByte) {
  const G711Case &c = GetParam();
  std::string error;
  // Half a second at 8000 samples a second and one byte a sample gives the 4000 bytes asserted
  // next.
  const Bytes audio = sox_g711(c.sox_type, "0.5", &error);
  ASSERT_EQ(audio.size(), 4000u) << error;

  // The packets, kept beyond the payloader (the test pads' buffers go with it).
  std::vector<pmf::MiniObjectRef<PmfBuffer>> kept;
  {
    // The inner scope destroys the payloader's harness before its packets are checked; the
    // references put into kept are what hold the buffers beyond it.
    CheckedElement pay(c.pay);
    // A dynamic payload type set before negotiation gives way to the static one.
    g_object_set(pay.element(), "pt", 100u, "mtu", 172u, NULL);
    // An MTU of 172 leaves 160 payload bytes after the 12-byte RTP header, and 333 is no multiple
    // of that, so input buffers and packets do not line up.
    ASSERT_EQ(push_caps_and_data(pay, c.audio_caps, audio, 333), PMF_FLOW_OK);
    // Without the end of stream, samples still held for a fuller packet would be absent from the
    // joined payloads.
    ASSERT_TRUE(pmf_pad_push_event(pay.src(), pmf_event_new_eos()));
    for (PmfBuffer *b : pay.output())
      kept.emplace_back(pmf::kNewRef, b);
  }
  std::vector<PmfBuffer *> packets;
  for (const auto &b : kept)
    packets.push_back(b.get());
  ASSERT_FALSE(packets.empty());
  Bytes joined;
  guint32 first_rtptime = 0;
  std::size_t samples_before = 0;
  for (std::size_t i = 0; i < packets.size(); ++i) {
    PmfBuffer *p = packets[i];
    ASSERT_TRUE(pmf_rtp_buffer_validate(p));
    EXPECT_LE(PMF_BUFFER_SIZE(p), 172u);
    EXPECT_EQ(pmf_rtp_buffer_get_payload_type(p), c.pt);
    // Times are compared as 32-bit unsigned differences from the first packet, so the stream may
    // start at an arbitrary RTP time and even wrap. A first payload of 160 bytes would put the
    // second packet at 160.
    if (i == 0)
      first_rtptime = pmf_rtp_buffer_get_timestamp(p);
    // One sample a clock tick.
    EXPECT_EQ(pmf_rtp_buffer_get_timestamp(p) - first_rtptime, samples_before) << i;
    const guint8 *payload = pmf_rtp_buffer_get_payload(p);
    const guint len = pmf_rtp_buffer_get_payload_len(p);
    joined.insert(joined.end(), payload, payload + len);
    samples_before += len;
  }
  EXPECT_EQ(joined, audio);
  PmfCaps *caps = PMF_BUFFER_CAPS(packets[0]);
  ASSERT_NE(caps, nullptr);
  const PmfStructure *s = pmf_caps_get_structure(caps, 0);
  gint value = 0;
  EXPECT_TRUE(pmf_structure_get_int(s, "payload", &value));
  EXPECT_EQ(value, c.pt);
  EXPECT_TRUE(pmf_structure_get_int(s, "clock-rate", &value));
  EXPECT_EQ(value, 8000);
  EXPECT_STREQ(pmf_structure_get_string(s, "encoding-name"), c.encoding);
  EXPECT_STREQ(pmf_structure_get_string(s, "media"), "audio");

  CheckedElement depay(c.depay);
  // The packets themselves go in, not copies of their bytes, so the depayloader sees the caps the
  // payloader put on them. Each push gets a reference of its own because kept still holds the
  // packets.
  for (PmfBuffer *p : packets) {
    ASSERT_EQ(pmf_pad_push(depay.src(), pmf_buffer_ref(p)), PMF_FLOW_OK);
  }
  Bytes back;
  for (PmfBuffer *b : depay.output()) {
    const Bytes part = bytes_of(b);
    back.insert(back.end(), part.begin(), part.end());
  }
  EXPECT_EQ(back, audio);
  PmfCaps *out_caps = PMF_BUFFER_CAPS(depay.output()[0]);
  ASSERT_NE(out_caps, nullptr);
  EXPECT_TRUE(pmf_structure_get_int(pmf_caps_get_structure(out_caps, 0), "rate", &value));
  EXPECT_EQ(value, 8000);
}

INSTANTIATE_TEST_SUITE_P(
    Laws, G711Test,
    ::testing::Values(G711Case{"alaw", "al", "rtppcmapay", "rtppcmadepay",
                               "audio/x-alaw, channels=(int)1, rate=(int)8000", 8, "PCMA"},
                      G711Case{"mulaw", "ul", "rtppcmupay", "rtppcmudepay",
                               "audio/x-mulaw, channels=(int)1, rate=(int)8000", 0, "PCMU"}),
    [](const ::testing::TestParamInfo<G711Case> &param_info) { return param_info.param.name; });

// Siren frames are 40 bytes here and must not be split between packets, even when the MTU has room
// for part of one more.
TEST(SirenPayTest, WholeFramesAndCaps) {
  CheckedElement pay("rtpsirenpay");
  // Of the 130 bytes after the header, three frames take 120; a fourth would need 160, so 10 bytes
  // stay unused.
  g_object_set(pay.element(), "mtu", 12u + 130u, NULL);  // room for three frames
  Bytes frames(40 * 7);
  for (std::size_t i = 0; i < frames.size(); ++i)
    frames[i] = guint8(i);
  PmfCaps *caps = pmf_caps_from_string("audio/x-siren, dct-length=(int)320");
  ASSERT_EQ(pay.push(frames.data(), frames.size(), caps, 0), PMF_FLOW_OK);
  pmf_caps_unref(caps);
  // Sends out the seventh frame, which alone does not fill a packet.
  ASSERT_TRUE(pmf_pad_push_event(pay.src(), pmf_event_new_eos()));
  const std::vector<PmfBuffer *> packets = pay.output();
  ASSERT_EQ(packets.size(), 3u);
  // Seven frames divide into 3, 3 and 1, that is 120, 120 and 40 bytes, with RTP times 0, 960 and
  // 1920 after the first.
  const guint expected_len[] = {120, 120, 40};
  for (std::size_t i = 0; i < packets.size(); ++i) {
    EXPECT_EQ(pmf_rtp_buffer_get_payload_len(packets[i]), expected_len[i]);
    // 20 ms a frame at 16000 Hz.
    EXPECT_EQ(pmf_rtp_buffer_get_timestamp(packets[i]) - pmf_rtp_buffer_get_timestamp(packets[0]),
              guint32(i * 3 * 320));
    EXPECT_EQ(pmf_rtp_buffer_get_payload_type(packets[i]), 96);
  }
  const PmfStructure *s = pmf_caps_get_structure(PMF_BUFFER_CAPS(packets[0]), 0);
  EXPECT_STREQ(pmf_structure_get_string(s, "encoding-name"), "SIREN");
  gint rate = 0;
  EXPECT_TRUE(pmf_structure_get_int(s, "clock-rate", &rate));
  EXPECT_EQ(rate, 16000);
}

TEST(SirenPayTest, RefusesOtherDctLengthsAndMediaTypes) {
  PmfElement *pay = pmf_element_factory_make("rtpsirenpay", NULL);
  ASSERT_NE(pay, nullptr);
  // Calling the class's set_caps directly gives its verdict on the caps without linking pads or
  // pushing data.
  auto *klass = PMF_BASE_RTP_PAYLOAD_GET_CLASS(pay);
  // In turn: a wrong dct-length, none at all, and the right dct-length under another media type. A
  // missing field is refused like a wrong one.
  for (const char *text : {"audio/x-siren, dct-length=(int)160", "audio/x-siren",
                           "audio/x-g722, dct-length=(int)320"}) {
    PmfCaps *caps = pmf_caps_from_string(text);
    EXPECT_FALSE(klass->set_caps(PMF_BASE_RTP_PAYLOAD(pay), caps)) << text;
    pmf_caps_unref(caps);
  }
  // The media type is matched without regard to case, so this is accepted.
  PmfCaps *upper = pmf_caps_from_string("AUDIO/X-SIREN, dct-length=(int)320");
  EXPECT_TRUE(klass->set_caps(PMF_BASE_RTP_PAYLOAD(pay), upper));
  pmf_caps_unref(upper);
  pmf_object_unref(pay);
}

TEST(SirenDepayTest, PayloadOutWithSirenCaps) {
  CheckedElement depay("rtpsirendepay");
  // Allocates a packet with 40 payload bytes, no padding and no CSRC entries, 52 bytes in total
  // with the header.
  PmfBuffer *packet = pmf_rtp_buffer_new_allocate(40, 0, 0);
  std::memset(pmf_rtp_buffer_get_payload(packet), 0x5A, 40);
  PmfCaps *caps = pmf_caps_from_string(
      "application/x-rtp, media=(string)audio, payload=(int)96, clock-rate=(int)16000, "
      "encoding-name=(string)SIREN, dct-length=(int)320");
  // push takes a pointer and a size, not the buffer, so the packet is still this test's to
  // release.
  ASSERT_EQ(depay.push(PMF_BUFFER_DATA(packet), PMF_BUFFER_SIZE(packet), caps), PMF_FLOW_OK);
  pmf_caps_unref(caps);
  pmf_buffer_unref(packet);
  ASSERT_EQ(depay.output().size(), 1u);
  EXPECT_EQ(bytes_of(depay.output()[0]), Bytes(40, 0x5A));
  EXPECT_EQ(PMF_BASE_RTP_DEPAYLOAD(depay.element())->clock_rate, 16000u);
  EXPECT_TRUE(pmf_structure_has_name(pmf_caps_get_structure(PMF_BUFFER_CAPS(depay.output()[0]), 0),
                                     "audio/x-siren"));
}

// Two packets one second of RTP time apart, the second after a sequence gap.
struct Mp1sCase {
  const char *name;
  // The first case leaves clock-rate out, so the 90000 it expects must come from the depayloader's
  // default; the second gives 1000, and a media other than video, and must be followed.
  const char *caps;
  guint32 clock_rate;
};

class Mp1sDepayTest : public ::testing::TestWithParam<Mp1sCase> {};

TEST_P(Mp1sDepayTest, ClockRateAndTimesFromRtpTime) {
  CheckedElement depay("rtpmp1sdepay");
  PmfCaps *caps = pmf_caps_from_string(GetParam().caps);
  // Number 8 is left out, so the second packet arrives after a gap and has to be marked as a
  // discontinuity.
  const guint16 seqs[] = {7, 9};
  for (int i = 0; i < 2; ++i) {
    PmfBuffer *packet = pmf_rtp_buffer_new_allocate(4, 0, 0);
    pmf_rtp_buffer_set_seq(packet, seqs[i]);
    // Starts 256 ticks below the wrap, so adding one second wraps in both cases: to 89744 at 90000
    // ticks a second and to 744 at 1000.
    pmf_rtp_buffer_set_timestamp(packet, 0xFFFFFF00u + guint32(i) * GetParam().clock_rate);
    std::memcpy(pmf_rtp_buffer_get_payload(packet), "\x00\x00\x01\xBA", 4);
    ASSERT_EQ(depay.push(PMF_BUFFER_DATA(packet), PMF_BUFFER_SIZE(packet), caps), PMF_FLOW_OK);
    pmf_buffer_unref(packet);
  }
  pmf_caps_unref(caps);
  EXPECT_EQ(PMF_BASE_RTP_DEPAYLOAD(depay.element())->clock_rate, GetParam().clock_rate);
  const std::vector<PmfBuffer *> out = depay.output();
  ASSERT_EQ(out.size(), 2u);
  // The first packet's RTP time, though near the top of the range, counts as time zero for the
  // output.
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out[0]), 0u);
  // Across the wrap of the 32-bit RTP time.
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out[1]), PMF_SECOND);
  // The first packet and the one after the gap are discontinuities.
  EXPECT_TRUE(PMF_BUFFER_IS_DISCONT(out[0]));
  EXPECT_TRUE(PMF_BUFFER_IS_DISCONT(out[1]));
  gboolean system = FALSE;
  EXPECT_TRUE(pmf_structure_get_boolean(pmf_caps_get_structure(PMF_BUFFER_CAPS(out[0]), 0),
                                        "systemstream", &system));
  EXPECT_TRUE(system);
}

INSTANTIATE_TEST_SUITE_P(
    ClockRates, Mp1sDepayTest,
    ::testing::Values(Mp1sCase{"default",
                               "application/x-rtp, media=(string)video, "
                               "payload=(int)96, encoding-name=(string)MP1S",
                               90000},
                      Mp1sCase{"given",
                               "application/x-rtp, media=(string)other, payload=(int)96, "
                               "clock-rate=(int)1000, encoding-name=(string)MP1S",
                               1000}),
    [](const ::testing::TestParamInfo<Mp1sCase> &param_info) { return param_info.param.name; });

// A malformed packet must not stop the stream: the push still returns PMF_FLOW_OK, nothing comes
// out, and one warning is posted for each.
TEST(RtpDepayloadTest, InvalidPacketsAreDroppedWithAWarning) {
  CheckedElement depay("rtppcmadepay");
  PmfCaps *caps = pmf_caps_from_string(
      "application/x-rtp, media=(string)audio, payload=(int)8, clock-rate=(int)8000");
  // The top two bits of the first byte are the RTP version: 0x40 gives 1, where 2 is required. The
  // length is sufficient, so the version alone is at fault.
  const guint8 version1[16] = {0x40, 8};
  // Version 2, but 8 bytes cannot hold the 12-byte fixed header.
  const guint8 short_packet[8] = {0x80, 8};
  // The low four bits of 0x8F announce 15 CSRC entries, so the header would need 12 + 15 * 4 = 72
  // bytes and the packet has 14.
  const guint8 csrc_past_end[14] = {0x8F, 8};
  for (const auto &[data, size] : {std::pair<const guint8 *, std::size_t>{version1, 16},
                                   {short_packet, 8},
                                   {csrc_past_end, 14}})
    EXPECT_EQ(depay.push(data, size, caps), PMF_FLOW_OK);
  pmf_caps_unref(caps);
  EXPECT_TRUE(depay.output().empty());
  // The popped messages belong to the caller, hence the unref loop below.
  const std::vector<PmfMessage *> warnings = depay.pop_messages(PMF_MESSAGE_WARNING);
  EXPECT_EQ(warnings.size(), 3u);
  for (PmfMessage *m : warnings)
    pmf_message_unref(m);
}

}  // namespace
}  // namespace pmf::rtp::test
