// Which of a SETUP request's transport offers the server takes: the first of RTP over TCP in
// unicast, with the channels it names when they can be used.
#include <pmf/rtsp-server/rtsp-transport.h>

#include <gtest/gtest.h>

namespace pmf::rtspserver::test {
namespace {

struct OfferCase {
  const char *header;
  bool taken;
  int rtp = -1;  // the channel asked for, -1 none
  int rtcp = -1;
};

class ChooseInterleavedTest : public ::testing::TestWithParam<OfferCase> {};

TEST_P(ChooseInterleavedTest, TakesTheFirstUsableTcpOffer) {
  const OfferCase &c = GetParam();
  const std::optional<InterleavedOffer> offer = choose_interleaved(c.header);
  ASSERT_EQ(offer.has_value(), c.taken) << (c.header ? c.header : "(none)");
  if (!offer)
    return;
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
                      // UDP alone, multicast, or no header: nothing the server can serve.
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

TEST(InterleavedReplyTest, NamesBothChannelsAndTheSsrc) {
  EXPECT_EQ(interleaved_reply(4, 0x0badcafe),
            "RTP/AVP/TCP;unicast;interleaved=4-5;ssrc=0BADCAFE;mode=\"PLAY\"");
  EXPECT_EQ(interleaved_reply(254, 0),
            "RTP/AVP/TCP;unicast;interleaved=254-255;ssrc=00000000;mode=\"PLAY\"");
}

}  // namespace
}  // namespace pmf::rtspserver::test
