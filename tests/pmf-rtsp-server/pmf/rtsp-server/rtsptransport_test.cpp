// Which of a SETUP request's transport offers the server takes: the first of RTP over TCP in
// unicast, with the channels it names when they can be used.
#include <pmf/rtsp-server/rtsp-transport.h>

#include <gtest/gtest.h>

namespace pmf::rtspserver::test {
namespace {

// One row for the parameterized test of choose_interleaved: a Transport header, whether an offer
// is taken from it, and the channels it should name. The later tests cover the other steps of the
// negotiation, choose_udp for offers with client ports and the two reply functions that format the
// accepted transport. Headers are plain strings or null, so no server or socket is needed.
struct OfferCase {
  const char *header;
  bool taken;
  int rtp = -1;  // the channel asked for, -1 none
  // Stays -1 when the header names a single channel, as "interleaved=4" does, or none.
  int rtcp = -1;
};

class ChooseInterleavedTest : public ::testing::TestWithParam<OfferCase> {};

TEST_P(ChooseInterleavedTest, TakesTheFirstUsableTcpOffer) {
  const OfferCase &c = GetParam();
  const std::optional<InterleavedOffer> offer = choose_interleaved(c.header);
  // A mismatch ends the test here, so below this point an offer exists exactly when the row
  // expects one.
  ASSERT_EQ(offer.has_value(), c.taken) << (c.header ? c.header : "(none)");
  if (!offer)
    return;
  // An unset channel is mapped to -1, which no real channel can equal, so one comparison covers
  // both cases.
  EXPECT_EQ(offer->rtp_channel ? int(*offer->rtp_channel) : -1, c.rtp) << c.header;
  EXPECT_EQ(offer->rtcp_channel ? int(*offer->rtcp_channel) : -1, c.rtcp) << c.header;
}

INSTANTIATE_TEST_SUITE_P(
    Offers, ChooseInterleavedTest,
    ::testing::Values(OfferCase{"RTP/AVP/TCP;unicast;interleaved=0-1", true, 0, 1},
                      OfferCase{"rtp/avp/tcp;Interleaved=6-7", true, 6, 7},
                      OfferCase{"RTP/AVP/TCP;unicast", true},
                      OfferCase{"RTP/AVP/TCP;interleaved=4", true, 4},
                      OfferCase{"RTP/AVP;unicast;client_port=5000-5001,RTP/AVP/TCP;interleaved=2-3",
                                true, 2, 3},
                      OfferCase{" RTP/AVP/TCP ; unicast ; interleaved=8-9 ", true, 8, 9},
                      // UDP alone (choose_udp's), multicast, or no header: no interleaved offer.
                      OfferCase{"RTP/AVP;unicast;client_port=5000-5001", false},
                      OfferCase{"RTP/AVP/UDP;unicast;client_port=5000-5001", false},
                      OfferCase{"RTP/AVP/TCP;multicast;interleaved=0-1", false},
                      OfferCase{"", false}, OfferCase{nullptr, false},
                      // Channels that cannot be used refuse the offer rather than being replaced.
                      OfferCase{"RTP/AVP/TCP;interleaved=255", false},
                      OfferCase{"RTP/AVP/TCP;interleaved=300-301", false},
                      OfferCase{"RTP/AVP/TCP;interleaved=0-1-2", false},
                      OfferCase{"RTP/AVP/TCP;interleaved=-1", false},
                      OfferCase{"RTP/AVP/TCP;interleaved=x", false},
                      OfferCase{"RTP/AVP/TCP;interleaved=0-", false}));

// The reply is given only the RTP channel and derives the RTCP one as the next number, so 254 is
// the highest that still fits a byte with its partner 255. The SSRC is padded to eight uppercase
// hex digits: 0 becomes 00000000.
TEST(InterleavedReplyTest, NamesBothChannelsAndTheSsrc) {
  EXPECT_EQ(interleaved_reply(4, 0x0badcafe),
            "RTP/AVP/TCP;unicast;interleaved=4-5;ssrc=0BADCAFE;mode=\"PLAY\"");
  EXPECT_EQ(interleaved_reply(254, 0),
            "RTP/AVP/TCP;unicast;interleaved=254-255;ssrc=00000000;mode=\"PLAY\"");
}

TEST(ChooseUdpTest, TakesTheFirstUnicastOfferWithClientPorts) {
  struct Case {
    const char *header;
    int rtp;  // -1: no offer
    int rtcp;
  };
  // A single port implies the next one for RTCP, so 6000 gives 6001, while 65535 is refused
  // because 65536 is no port. An explicit pair need not be adjacent, as 7000-7003 shows. In the
  // refused rows the 0 for RTCP is never compared.
  const Case cases[] = {
      {"RTP/AVP;unicast;client_port=5000-5001", 5000, 5001},
      {"rtp/avp/udp;Client_Port=6000", 6000, 6001},
      {"RTP/AVP/TCP;interleaved=0-1,RTP/AVP;unicast;client_port=7000-7003", 7000, 7003},
      {" RTP/AVP ; unicast ; client_port=8000-8001 ", 8000, 8001},
      // No ports, multicast, TCP only, or ports that cannot be used.
      {"RTP/AVP;unicast", -1, 0},
      {"RTP/AVP;multicast;client_port=5000-5001", -1, 0},
      {"RTP/AVP/TCP;interleaved=0-1", -1, 0},
      {"RTP/AVP;client_port=65535", -1, 0},
      {"RTP/AVP;client_port=0-1", -1, 0},
      {"RTP/AVP;client_port=70000-70001", -1, 0},
      {"RTP/AVP;client_port=1-2-3", -1, 0},
      {"", -1, 0},
      {nullptr, -1, 0},
  };
  for (const Case &c : cases) {
    const std::optional<UdpOffer> offer = choose_udp(c.header);
    // The sign of the expected RTP port doubles as the flag for whether an offer is due.
    ASSERT_EQ(offer.has_value(), c.rtp >= 0) << (c.header ? c.header : "(none)");
    if (offer) {
      EXPECT_EQ(offer->rtp_port, c.rtp) << c.header;
      EXPECT_EQ(offer->rtcp_port, c.rtcp) << c.header;
    }
  }
  // Both server ports are passed in and printed as given; 40002 would come out as 40001 if the
  // second were derived from the first.
  EXPECT_EQ(udp_reply(UdpOffer{5000, 5001}, 40000, 40002, 0x0badcafe),
            "RTP/AVP;unicast;client_port=5000-5001;server_port=40000-40002;ssrc=0BADCAFE");
}

}  // namespace
}  // namespace pmf::rtspserver::test
