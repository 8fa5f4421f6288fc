// Session descriptions from RTP caps: the "m=" section of each stream and the session lines.
#include <pmf/rtsp-server/rtsp-sdp.h>

#include <gtest/gtest.h>

namespace pmf::rtspserver::test {
namespace {

// Parses caps text and hands its first structure to sdp_media_section, so that most tests can give
// a stream's caps as one string and compare the section that comes back. Text that does not parse
// fails the test and yields nullopt, the same value as a refusal. Sections are compared whole,
// which pins the order of the lines and their CRLF endings. The session test passes ready-made
// sections to sdp_session and checks what is put ahead of them.
std::optional<std::string> section(const char *caps_text, guint index = 0) {
  PmfCaps *caps = pmf_caps_from_string(caps_text);
  EXPECT_NE(caps, nullptr) << caps_text;
  if (!caps)
    return std::nullopt;
  // The structure belongs to the caps, so the section has to be made before the unref.
  std::optional<std::string> s = sdp_media_section(pmf_caps_get_structure(caps, 0), index);
  pmf_caps_unref(caps);
  return s;
}

TEST(SdpMediaSectionTest, DescribesAStaticPayloadType) {
  // The ssrc, clock-base and seqnum-base fields must leave no trace in the section.
  EXPECT_EQ(section("application/x-rtp, media=(string)audio, payload=(int)8, "
                    "clock-rate=(int)8000, encoding-name=(string)PCMA, ssrc=(uint)1234, "
                    "clock-base=(uint)5, seqnum-base=(uint)7"),
            "m=audio 0 RTP/AVP 8\r\nc=IN IP4 0.0.0.0\r\na=rtpmap:8 PCMA/8000\r\n"
            "a=control:stream=0\r\n");
}

TEST(SdpMediaSectionTest, CarriesEncodingParametersAndFormatFields) {
  // Index 3 shows up only in the control line, and the two format fields keep their caps order.
  EXPECT_EQ(section("application/x-rtp, media=(string)video, payload=(int)96, "
                    "clock-rate=(int)90000, encoding-name=(string)H264, ssrc=(uint)1, "
                    "profile-level-id=(string)42e01f, packetization-mode=(string)1",
                    3),
            "m=video 0 RTP/AVP 96\r\nc=IN IP4 0.0.0.0\r\na=rtpmap:96 H264/90000\r\n"
            "a=fmtp:96 profile-level-id=42e01f;packetization-mode=1\r\n"
            "a=control:stream=3\r\n");
  // The encoding-params value becomes the third part of rtpmap, not a format field.
  EXPECT_EQ(section("application/x-rtp, media=(string)audio, payload=(int)97, "
                    "clock-rate=(int)48000, encoding-name=(string)OPUS, "
                    "encoding-params=(string)2"),
            "m=audio 0 RTP/AVP 97\r\nc=IN IP4 0.0.0.0\r\na=rtpmap:97 OPUS/48000/2\r\n"
            "a=control:stream=0\r\n");
}

TEST(SdpMediaSectionTest, RefusesCapsItCannotDescribe) {
  // In order: no media, no payload, no clock-rate, payload 128 where RTP has seven bits (0 to
  // 127), and a clock rate of zero.
  for (const char *caps :
       {"application/x-rtp, payload=(int)8, clock-rate=(int)8000",
        "application/x-rtp, media=(string)audio, clock-rate=(int)8000",
        "application/x-rtp, media=(string)audio, payload=(int)8",
        "application/x-rtp, media=(string)audio, payload=(int)128, clock-rate=(int)8000",
        "application/x-rtp, media=(string)audio, payload=(int)8, clock-rate=(int)0",
        // A dynamic payload type without its encoding.
        "application/x-rtp, media=(string)audio, payload=(int)96, clock-rate=(int)8000"})
    EXPECT_EQ(section(caps), std::nullopt) << caps;

  // Text that would end a line of the description.
  PmfStructure *s =
      pmf_structure_new("application/x-rtp", "media", G_TYPE_STRING, "audio\r\na=x", "payload",
                        G_TYPE_INT, 8, "clock-rate", G_TYPE_INT, 8000, NULL);
  EXPECT_EQ(sdp_media_section(s, 0), std::nullopt);
  pmf_structure_free(s);
}

TEST(SdpMediaSectionTest, LeavesOutFormatFieldsThatWouldBreakTheLine) {
  // Of the four extra fields only "good" survives: a semicolon or a space in a value drops that
  // field, and so does the integer type of "number".
  EXPECT_EQ(section("application/x-rtp, media=(string)audio, payload=(int)96, "
                    "clock-rate=(int)8000, encoding-name=(string)X, good=(string)1, "
                    "bad=(string)\"a;b\", worse=(string)\"a b\", number=(int)5"),
            "m=audio 0 RTP/AVP 96\r\nc=IN IP4 0.0.0.0\r\na=rtpmap:96 X/8000\r\n"
            "a=fmtp:96 good=1\r\na=control:stream=0\r\n");
}

TEST(SdpSessionTest, PutsTheSessionLinesBeforeTheStreams) {
  EXPECT_EQ(sdp_session("127.0.0.1", 42, {"m=a\r\n", "m=b\r\n"}),
            "v=0\r\no=- 42 1 IN IP4 127.0.0.1\r\ns=Media Presentation\r\nt=0 0\r\n"
            "a=control:*\r\nm=a\r\nm=b\r\n");
  // The first 27 characters end just after "s=": 5 for the version line, 20 for the origin line, 2
  // more. The colons in the address select IP6.
  EXPECT_EQ(sdp_session("::1", 1, {}).substr(0, 27), "v=0\r\no=- 1 1 IN IP6 ::1\r\ns=");
}

}  // namespace
}  // namespace pmf::rtspserver::test
