// The SDP parser and the RTP caps of its media: what ffmpeg and multicast announcements write,
// static and dynamic payload types with fmtp, and texts that are no SDP.
#include "plugins-teskor/pmf/sdp/sdpmessage.h"

#include <gtest/gtest.h>

#include <string>

namespace pmf::sdp::test {
namespace {

// Literal descriptions go through parse, and the tests then read the media, connections and
// formats of the result or turn the RTP caps of one payload type into text. Comparing the whole
// text pins the fields, their types and their order at once. caps_text owns both the caps and the
// string and releases them; caps that come back null read as the empty string.
std::string caps_text(const Media &m, int pt) {
  PmfCaps *caps = rtp_caps(m, pt);
  if (caps == nullptr)
    return "";
  gchar *text = pmf_caps_to_string(caps);
  std::string s = text;
  g_free(text);
  pmf_caps_unref(caps);
  return s;
}

TEST(SdpMessage, ReadsSessionAndMediaOfTwoStreams) {
  std::string error;
  const auto s = parse(
      "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=No Name\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
      "m=audio 5004 RTP/AVP 8\r\nb=AS:64\r\n"
      "m=video 5006 RTP/AVP 96\r\nc=IN IP4 239.1.2.3/16\r\n"
      "a=rtpmap:96 H264/90000\r\n"
      "a=fmtp:96 packetization-mode=1; sprop-parameter-sets=Z0IAHpWoKA9k,aM48gA==; "
      "Profile-Level-Id=42001E\r\n",
      &error);
  ASSERT_TRUE(s) << error;
  ASSERT_EQ(s->media.size(), 2u);
  EXPECT_EQ(s->connection_of(s->media[0])->address, "127.0.0.1");
  EXPECT_FALSE(s->connection_of(s->media[0])->multicast);
  // The second media has a c= line of its own, which wins over the session's; the first has none
  // and falls back to 127.0.0.1. The /16 after the address is its TTL.
  const Connection *video = s->connection_of(s->media[1]);
  EXPECT_EQ(video->address, "239.1.2.3");
  EXPECT_TRUE(video->multicast);
  EXPECT_EQ(video->ttl, 16);
  EXPECT_EQ(s->media[0].port, 5004);
  EXPECT_EQ(s->media[1].formats, std::vector<int>{96});
  // A static type from the payload table; a dynamic one from rtpmap and fmtp.
  EXPECT_EQ(caps_text(s->media[0], 8),
            "application/x-rtp, media=(string)audio, payload=(int)8, clock-rate=(int)8000, "
            "encoding-name=(string)PCMA, encoding-params=(string)1");
  // The fmtp parameters become string fields under lower-case names, and sprop-parameter-sets
  // keeps the == at its end, so a parameter is split at its first equals sign only.
  EXPECT_EQ(caps_text(s->media[1], 96),
            "application/x-rtp, media=(string)video, payload=(int)96, clock-rate=(int)90000, "
            "encoding-name=(string)H264, packetization-mode=(string)1, "
            "sprop-parameter-sets=(string)\"Z0IAHpWoKA9k,aM48gA==\", "
            "profile-level-id=(string)42001E");
}

TEST(SdpMessage, DynamicTypeWithoutRtpmapHasNoCaps) {
  std::string error;
  // Bare line feeds end the lines here, and ff15::1 is multicast by its ff prefix.
  const auto s = parse("v=0\nc=IN IP6 ff15::1\nm=video 4000 RTP/AVP 97\n", &error);
  ASSERT_TRUE(s) << error;
  EXPECT_TRUE(s->connection_of(s->media[0])->multicast);
  EXPECT_EQ(caps_text(s->media[0], 97), "");
}

TEST(SdpMessage, TextsThatAreNoSdpAreErrors) {
  const struct {
    std::string text;
    const char *error;
  } cases[] = {
      {"", "The session description is empty"},
      {"v=1\r\n", "The session description does not start with \"v=0\""},
      {"s=x\nv=0\n", "The session description does not start with \"v=0\""},
      {"v=0\nthis is not sdp\n", "The session description has a line that is not \"type=value\""},
      {"v=0\nm=audio\n", "The session description has a media line that does not parse"},
      {"v=0\nm=audio 70000 RTP/AVP 0\n",
       "The session description has a media line that does not parse"},
      {"v=0\n" + std::string(kMaxDescription, 'a'), "The session description is too long"},
  };
  // The last text is four bytes over kMaxDescription and also has a line that is not type=value,
  // so the length must be checked before the lines. The port 70000 fails because ports end at
  // 65535.
  for (const auto &c : cases) {
    std::string error;
    EXPECT_FALSE(parse(c.text, &error)) << c.error;
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
}  // namespace pmf::sdp::test
