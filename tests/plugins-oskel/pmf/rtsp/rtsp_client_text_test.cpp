// What rtspsrc reads besides RTSP messages, over memory: the RTP sections of an SDP with their
// encodings (given or static), format parameters and controls, control URLs against a base,
// and SETUP replies' Transport headers, including the ones to refuse.
#include "plugins-oskel/pmf/rtsp/rtsp_client_text.h"

#include <gtest/gtest.h>

namespace pmf::rtsp::test {
namespace {

// One SDP covers a dynamic type with parameters, an fmtp line for a foreign type, a static type
// and a section that is not RTP.
TEST(RtspClientTextTest, ReadsTheRtpSectionsOfAnSdp) {
  const auto sdp = parse_sdp(
      "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=x\r\nt=0 0\r\na=control:*\r\n"
      "m=video 0 RTP/AVP 96\r\na=rtpmap:96 h264/90000\r\n"
      "a=fmtp:96 packetization-mode=1; sprop-parameter-sets=Z0LAHg==,aM48gA==\r\n"
      "a=control:stream=0\r\n"
      "m=audio 0 RTP/AVP 97\r\na=rtpmap:97 MP4A-LATM/44100/2\r\na=fmtp:98 config=ignored\r\n"
      "a=control:rtsp://other/audio\r\n"
      "m=audio 5004 RTP/AVP 8\r\n"
      "m=application 0 TCP/BFCP *\r\na=control:not-rtp\r\n");
  ASSERT_TRUE(sdp);
  // An a=control line ahead of the first m= line belongs to the session, not to a media.
  EXPECT_EQ(sdp->control, "*");
  // Of the four m= lines, the TCP/BFCP one is left out, and its control must not leak into the
  // audio before it.
  ASSERT_EQ(sdp->medias.size(), 3u);
  const SdpMedia &video = sdp->medias[0];
  EXPECT_EQ(video.media, "video");
  EXPECT_EQ(video.pt, 96);
  // The rtpmap line spells it h264; the parser gives the name in upper case.
  EXPECT_EQ(video.encoding_name, "H264");
  EXPECT_EQ(video.clock_rate, 90000);
  EXPECT_EQ(video.fmtp.at("packetization-mode"), "1");
  // The value itself holds "=" and ",", so a parameter is split at its first "=" and the base64
  // padding survives. The space after the ";" is not part of the key.
  EXPECT_EQ(video.fmtp.at("sprop-parameter-sets"), "Z0LAHg==,aM48gA==");
  EXPECT_EQ(video.control, "stream=0");
  const SdpMedia &audio = sdp->medias[1];
  EXPECT_EQ(audio.encoding_params, "2");
  EXPECT_TRUE(audio.fmtp.empty());  // the fmtp line names another payload type
  EXPECT_EQ(audio.control, "rtsp://other/audio");
  // A static payload type without rtpmap.
  EXPECT_EQ(sdp->medias[2].encoding_name, "PCMA");
  EXPECT_EQ(sdp->medias[2].clock_rate, 8000);
  EXPECT_EQ(sdp->medias[2].port, 5004);
  // The version line has to come first: the same lines in another order are refused, as is empty
  // text.
  EXPECT_FALSE(parse_sdp("o=- 1 1 IN IP4 127.0.0.1\r\nv=0\r\n"));
  EXPECT_FALSE(parse_sdp(""));
}

// A relative control is joined with exactly one slash, whether or not the base ends in one. "*"
// and an empty control mean the base itself, and an absolute URL replaces it, its scheme matched
// in any case.
TEST(RtspClientTextTest, ControlUrlsAgainstTheBase) {
  struct Case {
    const char *base;
    const char *control;
    const char *url;
  };
  const Case cases[] = {
      {"rtsp://h/test/", "stream=0", "rtsp://h/test/stream=0"},
      {"rtsp://h/test", "stream=0", "rtsp://h/test/stream=0"},
      {"rtsp://h/test/", "*", "rtsp://h/test/"},
      {"rtsp://h/test/", "", "rtsp://h/test/"},
      {"rtsp://h/test/", "RTSP://other/x", "RTSP://other/x"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(control_url(c.base, c.control), c.url) << c.base << " " << c.control;
}

TEST(RtspClientTextTest, ReadsTransportReplies) {
  const auto tcp = parse_transport_reply("RTP/AVP/TCP;unicast;interleaved=4-5;ssrc=0BADCAFE");
  ASSERT_TRUE(tcp);
  EXPECT_TRUE(tcp->interleaved);
  EXPECT_EQ(tcp->rtp_channel, 4);
  EXPECT_EQ(tcp->rtcp_channel, 5);
  // The ssrc parameter is hexadecimal without a prefix.
  EXPECT_EQ(tcp->ssrc, 0x0BADCAFEu);
  const auto udp =
      parse_transport_reply("RTP/AVP;unicast;client_port=5000-5001;server_port=6000-6003");
  ASSERT_TRUE(udp);
  EXPECT_FALSE(udp->interleaved);
  EXPECT_EQ(udp->server_rtp_port, 6000);
  // The second port is read from the range, not derived as the first plus one, which would give
  // 6001.
  EXPECT_EQ(udp->server_rtcp_port, 6003);
  const auto single = parse_transport_reply("RTP/AVP/TCP;interleaved=6");
  ASSERT_TRUE(single);
  // Without a range, RTCP takes the channel after RTP's: 6 gives 7.
  EXPECT_EQ(single->rtcp_channel, 7);
  // A channel must fit in one byte: 255 alone would put RTCP on 256, and 300 is too large as
  // given. A port must be a number of at most 65535, which rules out "x" and 70000.
  for (const char *bad : {"RTP/AVP/TCP;interleaved=255", "RTP/AVP/TCP;interleaved=1-300",
                          "RTP/AVP;server_port=x-1", "RTP/AVP;server_port=70000"})
    EXPECT_FALSE(parse_transport_reply(bad)) << bad;
}

}  // namespace
}  // namespace pmf::rtsp::test
