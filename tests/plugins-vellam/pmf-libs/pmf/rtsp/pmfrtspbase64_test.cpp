// Base64 for RTSP: encoding, and decoding in place with its refusals.

#include "tests/support/pmf_test_log.h"

#include <pmf/rtsp/pmfrtspbase64.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Checks that Base64 encoding pads its output and adds no line breaks, and that decoding
// overwrites its input and reports the byte count through an optional pointer. Encoded text is
// allocated for the caller, who releases it with g_free. Refused input logs a critical message and
// leaves the length as it was.
TEST(RtspBase64, EncodesWithPaddingAndNoLineBreaks) {
  struct Case {
    // A std::string carries its own length, so the case that starts with a zero byte is passed on
    // whole.
    std::string bytes;
    const char *text;
  };
  // One leftover byte gives two characters and two padding signs, and two give three characters
  // and one sign. The 60 letters form 20 groups of three and so 80 characters, long enough for a
  // break at the customary 76 to show.
  const Case cases[] = {{"", ""},
                        {"f", "Zg=="},
                        {"fo", "Zm8="},
                        {"foo", "Zm9v"},
                        {std::string("\0\xff\x10", 3), "AP8Q"},
                        {std::string(60, 'a'),
                         "YWFh"
                         "YWFh"
                         "YWFh"
                         "YWFh"
                         "YWFh"
                         "YWFh"
                         "YWFh"
                         "YWFh"
                         "YWFh"
                         "YWFh"
                         "YWFh"
                         "YWFh"
                         "YWFh"
                         "YWFh"
                         "YWFh"
                         "YWFh"
                         "YWFh"
                         "YWFh"
                         "YWFh"
                         "YWFh"}};
  for (const Case &c : cases) {
    gchar *text = pmf_rtsp_base64_encode(c.bytes.data(), c.bytes.size());
    EXPECT_STREQ(text, c.text);
    g_free(text);
  }
}

TEST(RtspBase64, DecodesInPlaceLeavingTheRestOfTheText) {
  gchar text[] = "Zm9v";
  gsize len = 0;
  pmf_rtsp_base64_decode_ip(text, &len);
  EXPECT_EQ(len, 3u);
  // Three decoded bytes replace the first three characters; the old v and the closing NUL stay,
  // which is why five bytes are compared.
  EXPECT_EQ(std::memcmp(text, "foov", 5), 0);

  // Characters outside the alphabet are skipped; the length may be left out.
  gchar spaced[] = "AP\n8Q";
  pmf_rtsp_base64_decode_ip(spaced, nullptr);
  EXPECT_EQ(std::memcmp(spaced, "\0\xff\x10", 3), 0);

  gchar padded[] = "Zm8=";
  pmf_rtsp_base64_decode_ip(padded, &len);
  // The padding sign yields no byte, so four characters give two bytes here.
  EXPECT_EQ(len, 2u);
  EXPECT_EQ(std::memcmp(padded, "fo", 2), 0);

  // Round trip of every byte value.
  std::string all;
  for (int i = 0; i < 256; ++i)
    all.push_back(char(i));
  gchar *encoded = pmf_rtsp_base64_encode(all.data(), all.size());
  pmf_rtsp_base64_decode_ip(encoded, &len);
  // Must hold before the comparison, which reads len bytes from both sides.
  ASSERT_EQ(len, all.size());
  EXPECT_EQ(std::memcmp(encoded, all.data(), len), 0);
  g_free(encoded);
}

TEST(RtspBase64, RefusesNoTextAndTextsTooShort) {
  // A marker value that all three refused calls must leave alone, as the last check confirms.
  gsize len = 77;
  {
    pmf::test::ExpectLog critical(G_LOG_LEVEL_CRITICAL,
                                  "pmf_rtsp_base64_decode_ip: assertion 'data != NULL' failed");
    pmf_rtsp_base64_decode_ip(nullptr, &len);
  }
  for (const char *input : {"Z", ""}) {
    // Two bytes hold the longest input, one character and its NUL. A writable copy is needed
    // because the decoder takes its text for modification.
    gchar text[2] = {};
    std::strcpy(text, input);
    pmf::test::ExpectLog critical(G_LOG_LEVEL_CRITICAL,
                                  "pmf_rtsp_base64_decode_ip: assertion 'input_length > 1' failed");
    pmf_rtsp_base64_decode_ip(text, &len);
  }
  EXPECT_EQ(len, 77u);
}

}  // namespace
