// rtpdec as the rtsp module registers it, between test pads: valid packets pass with their
// caps in order, packets that are not RTP are dropped and counted, and a change of SSRC or
// payload type is told on the bus with the old and new values.
#include <gtest/gtest.h>
#include <pmf/check/pmfcheck.h>
#include <pmf/rtp/pmfrtpbuffer.h>

namespace pmf::rtsp::test {
namespace {

// Directions are the test's side: the pad made from this source template feeds the decoder, and
// the one from the sink template collects what it lets through.
PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
                                                            PMF_STATIC_CAPS("application/x-rtp"));
PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
                                                             PMF_STATIC_CAPS("application/x-rtp"));

// The arguments ask for 4 payload bytes, no padding and no CSRCs, so a packet is the 12-byte fixed
// header plus 4, 16 bytes in all. The payload is left unset, as no check reads it.
PmfBuffer *rtp_packet(guint32 ssrc, guint8 pt, guint16 seq, PmfCaps *caps) {
  PmfBuffer *buffer = pmf_rtp_buffer_new_allocate(4, 0, 0);
  pmf_rtp_buffer_set_ssrc(buffer, ssrc);
  pmf_rtp_buffer_set_payload_type(buffer, pt);
  pmf_rtp_buffer_set_seq(buffer, seq);
  pmf_buffer_set_caps(buffer, caps);
  return buffer;
}

// Makes a buffer of exactly these bytes, bypassing the RTP helpers so that a header can be
// malformed. An empty vector skips the copy, because its data pointer may be null.
PmfBuffer *raw(std::vector<guint8> bytes, PmfCaps *caps) {
  PmfBuffer *buffer = pmf_buffer_new_and_alloc(guint(bytes.size()));
  if (!bytes.empty())
    memcpy(PMF_BUFFER_DATA(buffer), bytes.data(), bytes.size());
  pmf_buffer_set_caps(buffer, caps);
  return buffer;
}

TEST(RtpDecTest, PassesValidPacketsDropsOthersAndTellsOfChanges) {
  PmfElement *dec = pmf_check_setup_element("rtpdec");
  PmfPad *src = pmf_check_setup_src_pad(dec, &src_template, nullptr);
  PmfPad *sink = pmf_check_setup_sink_pad(dec, &sink_template, nullptr);
  pmf_pad_set_active(src, TRUE);
  pmf_pad_set_active(sink, TRUE);
  PmfBus *bus = pmf_bus_new();
  // The bus is attached before any packet flows, so that the change messages queue there until
  // they are read after the pushes.
  pmf_element_set_bus(dec, bus);
  ASSERT_EQ(pmf_element_set_state(dec, PMF_STATE_PLAYING), PMF_STATE_CHANGE_SUCCESS);
  PmfCaps *caps = pmf_caps_from_string(
      "application/x-rtp, media=(string)audio, clock-rate=(int)8000, encoding-name=(string)PCMA");

  // Header too short, version 1, padding longer than the packet, an empty buffer.
  std::vector<guint8> version1(16, 0);
  // 0x40 is binary 01000000: the top two bits, the version, are 1 instead of 2. At 16 bytes the
  // packet is long enough, so the version alone is wrong.
  version1[0] = 0x40;
  std::vector<guint8> padded(16, 0);
  // 0xA0 is binary 10100000: version 2 with the padding bit set. The last byte then counts the
  // padding, and 200 exceeds the 16 bytes there are.
  padded[0] = 0xA0;
  padded[15] = 200;
  const std::vector<PmfBuffer *> input = {
      rtp_packet(0x1111, 8, 1, caps),
      raw({0x80, 8, 0}, caps),
      rtp_packet(0x1111, 8, 2, caps),
      raw(version1, caps),
      raw(padded, caps),
      raw({}, caps),
      rtp_packet(0x2222, 8, 3, caps),
      rtp_packet(0x2222, 0, 4, caps),
      rtp_packet(0x2222, 0, 5, caps),
  };
  // Dropped packets must return PMF_FLOW_OK too, so that bad input does not stop the stream.
  for (PmfBuffer *b : input)
    ASSERT_EQ(pmf_pad_push(src, b), PMF_FLOW_OK);

  std::vector<guint16> seqs;
  // The check library's global list holds what reached the sink pad, in order of arrival.
  for (GList *l = buffers; l; l = l->next) {
    PmfBuffer *b = PMF_BUFFER(l->data);
    seqs.push_back(pmf_rtp_buffer_get_seq(b));
    ASSERT_NE(PMF_BUFFER_CAPS(b), nullptr);
    EXPECT_TRUE(pmf_caps_is_equal(PMF_BUFFER_CAPS(b), caps));
  }
  EXPECT_EQ(seqs, (std::vector<guint16>{1, 2, 3, 4, 5}));
  // g_object_get writes through an untyped pointer, so this variable must be as wide as the
  // property.
  guint64 invalid = 0;
  g_object_get(dec, "invalid-packets", &invalid, NULL);
  EXPECT_EQ(invalid, 4u);

  struct Change {
    guint ssrc, pt, previous_ssrc, previous_pt;
    bool operator==(const Change &) const = default;
  };
  std::vector<Change> changes;
  // With a timeout of 0 the pop takes what is already queued and returns null once no element
  // message is left.
  while (PmfMessage *m = pmf_bus_timed_pop_filtered(bus, 0, PMF_MESSAGE_ELEMENT)) {
    const PmfStructure *s = pmf_message_get_structure(m);
    ASSERT_TRUE(pmf_structure_has_name(s, "rtp-stream-change"));
    Change c{};
    pmf_structure_get_uint(s, "ssrc", &c.ssrc);
    pmf_structure_get_uint(s, "payload-type", &c.pt);
    pmf_structure_get_uint(s, "previous-ssrc", &c.previous_ssrc);
    pmf_structure_get_uint(s, "previous-payload-type", &c.previous_pt);
    changes.push_back(c);
    pmf_message_unref(m);
  }
  // The first packet has no predecessor and tells nothing. Packet 3 changes the SSRC at payload
  // type 8, packet 4 changes the type from 8 to 0, and packet 5 repeats both values, so two
  // messages come.
  EXPECT_EQ(changes, (std::vector<Change>{{0x2222, 8, 0x1111, 8}, {0x2222, 0, 0x2222, 8}}));

  pmf_caps_unref(caps);
  // The element stops before the pads and the bus it uses are taken away.
  pmf_element_set_state(dec, PMF_STATE_NULL);
  pmf_check_drop_buffers();
  pmf_pad_set_active(src, FALSE);
  pmf_pad_set_active(sink, FALSE);
  pmf_check_teardown_src_pad(dec);
  pmf_check_teardown_sink_pad(dec);
  pmf_element_set_bus(dec, nullptr);
  pmf_object_unref(bus);
  pmf_check_teardown_element(dec);
}

}  // namespace
}  // namespace pmf::rtsp::test
