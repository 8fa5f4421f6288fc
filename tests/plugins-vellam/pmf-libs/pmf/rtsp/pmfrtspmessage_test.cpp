// RTSP messages, URLs and status texts: requests and responses written and parsed back, bytes
// that end early or are not a message, interleaved data, and URLs of every form.
#include <pmf/rtsp/pmfrtspmessage.h>
#include <pmf/rtsp/pmfrtspurl.h>

#include <gtest/gtest.h>

#include <string>

namespace pmf::rtsp::test {
namespace {

// Writes RTSP messages to bytes and parses them back, and checks refusals, interleaved frames,
// status texts, method names and URLs. The helpers written and parse convert between the library's
// pointer-and-size form and std::string, so content with NUL bytes keeps its full length. Messages
// start zeroed, are filled by an init or parse call and are released with unset; a parsed URL has
// its own free function.
std::string written(const PmfRTSPMessage *msg) {
  gsize size = 0;
  guint8 *bytes = pmf_rtsp_message_to_bytes(msg, &size);
  std::string out(reinterpret_cast<char *>(bytes), size);
  g_free(bytes);
  return out;
}

PmfRTSPResult parse(PmfRTSPMessage *msg, const std::string &text, gsize *consumed = nullptr) {
  return pmf_rtsp_message_parse(msg, reinterpret_cast<const guint8 *>(text.data()), text.size(),
                                consumed);
}

TEST(RtspMessageTest, ResponsesRepeatCSeqAndSessionAndWriteTheirBody) {
  PmfRTSPMessage request = {};
  const std::string text =
      "SET_PARAMETER rtsp://127.0.0.1:8554/test RTSP/1.0\r\nCSeq: 7\r\nsession: abc;timeout=60\r\n"
      "Content-Type: text/parameters\r\nContent-Length: 11\r\n\r\nvolume: 10\n";
  gsize consumed = 0;
  // The text ends in the first bytes of a following message. The parser must stop after the 11
  // body bytes that Content-Length announces, so consumed equals text.size() without the extra
  // GET_PARAM.
  ASSERT_EQ(parse(&request, text + "GET_PARAM", &consumed), PMF_RTSP_OK);
  EXPECT_EQ(consumed, text.size());
  EXPECT_EQ(request.type, PMF_RTSP_MESSAGE_REQUEST);
  EXPECT_EQ(request.type_data.request.method, PMF_RTSP_SET_PARAMETER);
  EXPECT_STREQ(request.type_data.request.uri, "rtsp://127.0.0.1:8554/test");
  guint8 *body;
  guint body_size;
  pmf_rtsp_message_get_body(&request, &body, &body_size);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(body), body_size), "volume: 10\n");

  PmfRTSPMessage response = {};
  // Passing the request lets the response take over its CSeq and Session. The session value is
  // repeated whole, timeout included, under the header's usual spelling although the request wrote
  // it in lower case; Content-Type is not repeated.
  ASSERT_EQ(pmf_rtsp_message_init_response(
                &response, PMF_RTSP_STS_PARAMETER_NOT_UNDERSTOOD,
                pmf_rtsp_status_as_text(PMF_RTSP_STS_PARAMETER_NOT_UNDERSTOOD), &request),
            PMF_RTSP_OK);
  EXPECT_EQ(written(&response),
            "RTSP/1.0 451 Parameter Not Understood\r\nCSeq: 7\r\nSession: abc;timeout=60\r\n\r\n");
  const guint8 sdp[] = "v=0\r\n";
  // The size of 5 leaves out the NUL that ends the array.
  pmf_rtsp_message_set_body(&response, sdp, 5);
  PmfRTSPMessage back = {};
  ASSERT_EQ(parse(&back, written(&response)), PMF_RTSP_OK);
  EXPECT_EQ(back.type_data.response.code, PMF_RTSP_STS_PARAMETER_NOT_UNDERSTOOD);
  EXPECT_STREQ(back.type_data.response.reason, "Parameter Not Understood");
  const gchar *value = nullptr;
  // Header names match without regard to case. The last argument picks the occurrence, so index 1
  // asks for a second CSeq, which this message does not have.
  EXPECT_EQ(pmf_rtsp_message_get_header(&back, "cseq", &value, 0), PMF_RTSP_OK);
  EXPECT_STREQ(value, "7");
  EXPECT_EQ(pmf_rtsp_message_get_header(&back, "CSeq", &value, 1), PMF_RTSP_ENOTIMPL);
  pmf_rtsp_message_unset(&back);
  pmf_rtsp_message_unset(&response);
  pmf_rtsp_message_unset(&request);
}

TEST(RtspMessageTest, IncompleteAndInvalidBytes) {
  const std::string request = "OPTIONS * RTSP/1.0\r\nCSeq: 1\r\nContent-Length: 4\r\n\r\nabcd";
  PmfRTSPMessage msg = {};
  // Tries each proper prefix, from no bytes up to all but one. The last four cuts come after the
  // blank line with 0 to 3 of the 4 body bytes, where Content-Length is what tells that more must
  // follow.
  for (std::size_t cut = 0; cut < request.size(); ++cut) {
    EXPECT_EQ(parse(&msg, request.substr(0, cut)), PMF_RTSP_EEOF) << cut;
  }
  EXPECT_EQ(parse(&msg, request), PMF_RTSP_OK);
  // In turn: a request line without URL and protocol, a foreign protocol, a letter in the status
  // code, a header without a colon, a negative length and a length beyond 32 bits. These expect
  // EPARSE and not EEOF, since further bytes could not mend them.
  for (const char *bad : {"OPTIONS\r\n\r\n", "OPTIONS * HTTP/1.1\r\n\r\n",
                          "RTSP/1.0 2x0 OK\r\n\r\n", "OPTIONS * RTSP/1.0\r\nno colon here\r\n\r\n",
                          "OPTIONS * RTSP/1.0\r\nContent-Length: -3\r\n\r\n",
                          "OPTIONS * RTSP/1.0\r\nContent-Length: 99999999999\r\n\r\n"})
    EXPECT_EQ(parse(&msg, bad), PMF_RTSP_EPARSE) << bad;
  // A line that never ends is refused at this size and not reported as incomplete; otherwise a
  // caller that waits for more bytes would go on collecting them.
  EXPECT_EQ(parse(&msg, std::string(70000, 'A')), PMF_RTSP_EPARSE);
  // A NUL byte would cut the URL or a field short unseen: the message is refused whole.
  using namespace std::string_literals;
  // The s suffix keeps the text after each embedded NUL, which a plain character pointer would
  // lose. Failures are labelled by size because the text itself would print cut off.
  for (const std::string &bad :
       {"DESCRIBE rtsp://h/test\0/x RTSP/1.0\r\nCSeq: 1\r\n\r\n"s,
        "OPTIONS * RTSP/1.0\r\nCSeq: 1\0 2\r\n\r\n"s, "RTSP/1.0 200 OK\r\nSess\0ion: 1\r\n\r\n"s})
    EXPECT_EQ(parse(&msg, bad), PMF_RTSP_EPARSE) << bad.size();
  pmf_rtsp_message_unset(&msg);
}

TEST(RtspMessageTest, InterleavedData) {
  PmfRTSPMessage data = {};
  pmf_rtsp_message_init_data(&data, 2);
  const guint8 payload[] = {0x80, 0x08, 1, 2, 3};
  pmf_rtsp_message_set_body(&data, payload, sizeof payload);
  const std::string bytes = written(&data);
  // The frame is a dollar sign, channel 2, the payload length 5 as two bytes with the high byte
  // first, then the payload: 4 + 5 = 9 bytes. The explicit 9 is needed because the literal
  // contains a zero byte.
  EXPECT_EQ(bytes, std::string("$\x02\x00\x05\x80\x08\x01\x02\x03", 9));
  PmfRTSPMessage back = {};
  // Six bytes cover the four-byte header and two of the five payload bytes, so the frame is
  // incomplete.
  EXPECT_EQ(parse(&back, bytes.substr(0, 6)), PMF_RTSP_EEOF);
  gsize consumed = 0;
  // The extra dollar sign would begin the next frame and must not be counted as consumed.
  ASSERT_EQ(parse(&back, bytes + "$", &consumed), PMF_RTSP_OK);
  EXPECT_EQ(consumed, 9u);
  EXPECT_EQ(back.type, PMF_RTSP_MESSAGE_DATA);
  EXPECT_EQ(back.type_data.data.channel, 2);
  EXPECT_EQ(back.body_size, 5u);
  pmf_rtsp_message_unset(&back);
  pmf_rtsp_message_unset(&data);
}

TEST(RtspDefsTest, StatusTextsAndMethods) {
  EXPECT_STREQ(pmf_rtsp_status_as_text(PMF_RTSP_STS_OK), "OK");
  EXPECT_STREQ(pmf_rtsp_status_as_text(PMF_RTSP_STS_NOT_FOUND), "Not Found");
  EXPECT_STREQ(pmf_rtsp_status_as_text(PMF_RTSP_STS_UNSUPPORTED_TRANSPORT),
               "Unsupported transport");
  // A code without a text gives a null pointer, so callers need to check before printing it.
  EXPECT_EQ(pmf_rtsp_status_as_text(PmfRTSPStatusCode(299)), nullptr);
  EXPECT_EQ(pmf_rtsp_find_method("GET_PARAMETER"), PMF_RTSP_GET_PARAMETER);
  // Method names are compared with case, unlike header names.
  EXPECT_EQ(pmf_rtsp_find_method("get_parameter"), PMF_RTSP_INVALID);
  EXPECT_STREQ(pmf_rtsp_method_as_text(PMF_RTSP_TEARDOWN), "TEARDOWN");
  EXPECT_EQ(PMF_RTSP_OK, 0);
}

// One URL with its expected parts. Where result is not PMF_RTSP_OK the remaining fields are not
// looked at.
struct UrlCase {
  const char *text;
  PmfRTSPResult result;
  const char *host;
  int port;
  const char *abspath;
  const char *query;
  const char *user;
};

TEST(RtspUrlTest, Forms) {
  // Without a port or path the defaults are 554 and a single slash. Brackets around an IPv6 host
  // are dropped, and the scheme matches in either case. The refused forms are another scheme, an
  // unclosed bracket, a port above 65535 and a port with trailing letters.
  const UrlCase cases[] = {
      {"rtsp://127.0.0.1:8554/test", PMF_RTSP_OK, "127.0.0.1", 8554, "/test", nullptr, nullptr},
      {"rtsp://example.org", PMF_RTSP_OK, "example.org", 554, "/", nullptr, nullptr},
      {"rtsp://joe:pw@[::1]:9000/a/b?x=1", PMF_RTSP_OK, "::1", 9000, "/a/b", "x=1", "joe"},
      {"RTSP://host/test/", PMF_RTSP_OK, "host", 554, "/test/", nullptr, nullptr},
      {"http://host/test", PMF_RTSP_EINVAL, nullptr, 0, nullptr, nullptr, nullptr},
      {"rtsp://[::1/test", PMF_RTSP_EINVAL, nullptr, 0, nullptr, nullptr, nullptr},
      {"rtsp://host:99999/test", PMF_RTSP_EINVAL, nullptr, 0, nullptr, nullptr, nullptr},
      {"rtsp://host:12ab/test", PMF_RTSP_EINVAL, nullptr, 0, nullptr, nullptr, nullptr},
  };
  for (const UrlCase &c : cases) {
    PmfRTSPUrl *url = nullptr;
    // Has to stop the test on a mismatch, because the checks below read through url.
    ASSERT_EQ(pmf_rtsp_url_parse(c.text, &url), c.result) << c.text;
    if (c.result != PMF_RTSP_OK) {
      // A refused text must leave the pointer null, so there is nothing to free on this path.
      EXPECT_EQ(url, nullptr);
      continue;
    }
    EXPECT_STREQ(url->host, c.host) << c.text;
    EXPECT_EQ(url->port, c.port) << c.text;
    EXPECT_STREQ(url->abspath, c.abspath) << c.text;
    // EXPECT_STREQ accepts null only against null, so a URL without a query must yield no string,
    // not an empty one.
    EXPECT_STREQ(url->query, c.query) << c.text;
    EXPECT_STREQ(url->user, c.user) << c.text;
    pmf_rtsp_url_free(url);
  }
}

}  // namespace
}  // namespace pmf::rtsp::test
