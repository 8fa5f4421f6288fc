// udpsrc and udpsink as the udp module registers them, on loopback sockets: datagrams become
// buffers with caps and the sender's address, buffers become datagrams, "uri" and "port"
// agree, URIs it cannot listen on are refused through the property and the URI handler, a
// multicast group is joined.
#include <gtest/gtest.h>
#include <pmf/netbuffer/pmfnetbuffer.h>

#include <fstream>

#include "tests/plugins-oskel/pmf/udp/udp_socket.h"
#include "tests/support/pmf_test_bound.h"
#include "tests/support/pmf_test_capture.h"
#include "tests/support/pmf_test_log.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::udp::test {
namespace {

using Bytes = std::vector<guint8>;

// Waits up to two seconds for |count| buffers in |pipeline|.
bool wait_for_buffers(const pmf::test::CapturePipeline &pipeline, std::size_t count) {
  // 200 rounds of 10 ms make up the two seconds. The buffers arrive from the streaming thread, so
  // their number is asked for anew in each round, and the wait ends as soon as enough are there.
  for (int i = 0; i < pmf::test::bound_count(200); ++i) {
    if (pipeline.buffers().size() >= count)
      return true;
    g_usleep(10000);
  }
  return false;
}

gint src_port(PmfElement *src) {
  // Starts at -1, which is no port, so a read that fails to fill it in does not pass the callers'
  // checks.
  gint port = -1;
  g_object_get(src, "port", &port, NULL);
  return port;
}

TEST(UdpSrcTest, DatagramsBecomeBuffersWithCapsAndSender) {
  // Port 0 lets the system pick a free port, so the test cannot collide with another program that
  // listens on a fixed one.
  pmf::test::CapturePipeline pipeline(
      "udpsrc name=src port=0 caps=\"application/x-rtp, media=(string)audio\"");
  ASSERT_NE(pmf_element_set_state(pipeline.pipeline(), PMF_STATE_PLAYING),
            PMF_STATE_CHANGE_FAILURE);
  // The port is read after the change to PLAYING: by then the socket is bound and the property
  // holds the number the system chose instead of 0. The sender needs that number.
  const gint port = src_port(pipeline.element("src"));
  ASSERT_GT(port, 0);
  gchar *uri = nullptr;
  g_object_get(pipeline.element("src"), "uri", &uri, NULL);
  // With no group given the URI shows the wildcard address, together with the bound port and not
  // the 0 that was asked for.
  EXPECT_EQ(std::string(uri), "udp://0.0.0.0:" + std::to_string(port));
  g_free(uri);

  LoopbackSocket sender;
  // The empty datagram has to arrive as a buffer of size 0, neither skipped nor taken for the end
  // of the stream; the {9} behind it shows that the source goes on reading. The 1400 bytes stand
  // for a datagram of nearly full Ethernet size.
  const std::vector<Bytes> datagrams = {{1, 2, 3}, Bytes(1400, 7), {}, {9}};
  for (const Bytes &d : datagrams) {
    ASSERT_TRUE(sender.send_to(port, d));
  }
  ASSERT_TRUE(wait_for_buffers(pipeline, datagrams.size()));
  const auto buffers = pipeline.buffers();
  // Buffer i is compared with datagram i, so the order of sending has to survive as well as the
  // content.
  for (std::size_t i = 0; i < datagrams.size(); ++i) {
    PmfBuffer *b = buffers[i].get();
    EXPECT_EQ(Bytes(PMF_BUFFER_DATA(b), PMF_BUFFER_DATA(b) + PMF_BUFFER_SIZE(b)), datagrams[i]);
    ASSERT_NE(PMF_BUFFER_CAPS(b), nullptr);
    EXPECT_TRUE(
        pmf_structure_has_name(pmf_caps_get_structure(PMF_BUFFER_CAPS(b), 0), "application/x-rtp"));
    EXPECT_TRUE(PMF_CLOCK_TIME_IS_VALID(PMF_BUFFER_TIMESTAMP(b)));
    // Checked before the cast below, because the sender's address exists only in the network
    // buffer type.
    ASSERT_TRUE(PMF_IS_NETBUFFER(b));
    guint32 from = 0;
    guint16 from_port = 0;
    ASSERT_TRUE(pmf_netaddress_get_ip4_address(&PMF_NETBUFFER(b)->from, &from, &from_port));
    // The address and the port are stored in network byte order, while INADDR_LOOPBACK and
    // sender.port() are in host order, hence the conversions.
    EXPECT_EQ(ntohl(from), INADDR_LOOPBACK);
    EXPECT_EQ(ntohs(from_port), sender.port());
  }
}

TEST(UdpSrcTest, UriSetsGroupAndPort) {
  PmfElement *src = pmf_element_factory_make("udpsrc", NULL);
  ASSERT_NE(src, nullptr);
  g_object_set(src, "uri", "udp://239.1.2.3:6000", NULL);
  gchar *group = nullptr;
  g_object_get(src, "multicast-group", &group, NULL);
  EXPECT_STREQ(group, "239.1.2.3");
  g_free(group);
  EXPECT_EQ(src_port(src), 6000);
  g_object_set(src, "port", 6001, NULL);
  gchar *uri = nullptr;
  g_object_get(src, "uri", &uri, NULL);
  EXPECT_STREQ(uri, "udp://239.1.2.3:6001");
  g_free(uri);
  pmf_object_unref(src);
}

// A URI given to udpsrc, and the URI it then reads back: the one it had when it refuses.
struct UriCase {
  const char *name;
  const char *uri;
  const char *after;  // nullptr: refused
};

// Both tests below run for each case on a new element that already holds kBefore, so a refused URI
// can be told from one that reset the element to its defaults.
class UdpSrcUriTest : public ::testing::TestWithParam<UriCase> {
 protected:
  static constexpr const char *kBefore = "udp://127.0.0.1:5004";

  void SetUp() override {
    src_ = pmf_element_factory_make("udpsrc", "src");
    ASSERT_NE(src_, nullptr);
    // A new element has a floating reference. Sinking it makes the fixture the owner, and the
    // unref in TearDown gives that reference back.
    pmf_object_ref_sink(src_);
    g_object_set(src_, "uri", kBefore, NULL);
  }
  void TearDown() override { pmf_object_unref(src_); }

  std::string uri_property() const {
    gchar *uri = nullptr;
    g_object_get(src_, "uri", &uri, NULL);
    // The text is copied before g_free, since g_object_get hands over a string that the caller has
    // to release. A null URI reads as an empty string.
    std::string text = uri ? uri : "";
    g_free(uri);
    return text;
  }

  PmfElement *src_ = nullptr;
};

TEST_P(UdpSrcUriTest, ThroughTheProperty) {
  const UriCase &c = GetParam();
  if (c.after) {
    g_object_set(src_, "uri", c.uri, NULL);
    EXPECT_EQ(uri_property(), c.after);
  } else {
    {
      // Setting a property returns no result, so a refusal shows as a warning. The inner block
      // limits the expected warning to this one set; the reads after it run without that
      // expectation.
      pmf::test::ExpectLog warning(G_LOG_LEVEL_WARNING, "src: \"uri\" keeps its value: *");
      g_object_set(src_, "uri", c.uri, NULL);
    }
    EXPECT_EQ(uri_property(), kBefore);
    // The port is checked apart from the URI, so a refused URI may not leave a half-applied
    // change, such as a new port beside the old host.
    EXPECT_EQ(src_port(src_), 5004);
  }
}

TEST_P(UdpSrcUriTest, ThroughTheUriHandler) {
  const UriCase &c = GetParam();
  PmfURIHandler *handler = PMF_URI_HANDLER(src_);
  EXPECT_EQ(pmf_uri_handler_get_uri_type(handler), guint(PMF_URI_SRC));
  // Unlike the property, the handler reports a refusal through its return value. The URI it then
  // gives and the one the property gives must be the same.
  EXPECT_EQ(bool(pmf_uri_handler_set_uri(handler, c.uri)), c.after != nullptr);
  EXPECT_STREQ(pmf_uri_handler_get_uri(handler), c.after ? c.after : kBefore);
  EXPECT_EQ(uri_property(), c.after ? c.after : kBefore);
  // The registry finds udpsrc for what it takes, and nothing for what it refuses.
  PmfElement *made = pmf_element_make_from_uri(PMF_URI_SRC, c.uri, nullptr);
  EXPECT_EQ(made != nullptr, c.after != nullptr);
  if (made) {
    EXPECT_STREQ(pmf_plugin_feature_get_name(PMF_PLUGIN_FEATURE(pmf_element_get_factory(made))),
                 "udpsrc");
    // The new element is still floating: sinking it and then dropping the reference destroys it.
    pmf_object_unref(pmf_object_ref_sink(made));
  }
}

// The entries are the name, the URI given and the URI read back. Ports 65535 and 65536 sit on both
// sides of the limit. "000000000005004" has the value 5004 but is refused for its form. User
// information is accepted and left out of the URI read back. A URI without a port keeps the 5004
// of kBefore, whereas one with a colon and nothing behind it is refused.
INSTANTIATE_TEST_SUITE_P(
    Uris, UdpSrcUriTest,
    ::testing::Values(UriCase{"valid", "udp://127.0.0.1:6000", "udp://127.0.0.1:6000"},
                      UriCase{"highest_port", "udp://127.0.0.1:65535", "udp://127.0.0.1:65535"},
                      UriCase{"any_port", "udp://0.0.0.0:0", "udp://0.0.0.0:0"},
                      UriCase{"multicast", "udp://239.1.2.3:6000", "udp://239.1.2.3:6000"},
                      UriCase{"ipv6_multicast", "udp://[ff02::1]:5000", "udp://[ff02::1]:5000"},
                      UriCase{"user_information", "udp://me@127.0.0.1:7000",
                              "udp://127.0.0.1:7000"},
                      UriCase{"no_port_keeps_the_port", "udp://239.9.9.9", "udp://239.9.9.9:5004"},
                      UriCase{"port_out_of_range", "udp://127.0.0.1:99999", nullptr},
                      UriCase{"port_just_out_of_range", "udp://127.0.0.1:65536", nullptr},
                      UriCase{"port_with_many_digits", "udp://127.0.0.1:000000000005004", nullptr},
                      UriCase{"port_not_a_number", "udp://127.0.0.1:50x4", nullptr},
                      UriCase{"negative_port", "udp://127.0.0.1:-1", nullptr},
                      UriCase{"empty_port", "udp://127.0.0.1:", nullptr},
                      UriCase{"path_after_port", "udp://127.0.0.1:5004/stream", nullptr},
                      UriCase{"missing_host", "udp://:5004", nullptr},
                      UriCase{"nothing_at_all", "udp://", nullptr},
                      UriCase{"unclosed_ipv6", "udp://[ff02::1:5000", nullptr},
                      UriCase{"text_after_ipv6", "udp://[ff02::1]x:5000", nullptr},
                      UriCase{"one_slash", "udp:/127.0.0.1:5004", nullptr},
                      UriCase{"other_protocol", "rtp://127.0.0.1:5004", nullptr}),
    [](const ::testing::TestParamInfo<UriCase> &p) { return std::string(p.param.name); });

TEST(UdpSrcTest, JoinsAMulticastGroupOnLoopback) {
  pmf::test::CapturePipeline pipeline(
      "udpsrc name=src port=0 multicast-group=239.255.42.99 multicast-iface=lo");
  // Whether a group can be joined on this interface depends on the machine, so a failure here
  // skips the test instead of failing it.
  if (pmf_element_set_state(pipeline.pipeline(), PMF_STATE_PLAYING) == PMF_STATE_CHANGE_FAILURE)
    GTEST_SKIP() << "joining 239.255.42.99 on the loopback interface is not allowed here";
  const gint port = src_port(pipeline.element("src"));
  LoopbackSocket sender;
  struct in_addr lo = {htonl(INADDR_LOOPBACK)};
  // Sends multicast through the loopback interface, where the source has joined. Without this the
  // routing table picks the interface and the datagram may never reach the source.
  ASSERT_EQ(setsockopt(sender.fd(), IPPROTO_IP, IP_MULTICAST_IF, &lo, sizeof lo), 0);
  ASSERT_TRUE(sender.send_to(port, {4, 5, 6}, "239.255.42.99"));
  if (!wait_for_buffers(pipeline, 1))
    GTEST_SKIP() << "the loopback interface does not carry multicast datagrams here";
  PmfBuffer *b = pipeline.buffers()[0].get();
  EXPECT_EQ(Bytes(PMF_BUFFER_DATA(b), PMF_BUFFER_DATA(b) + PMF_BUFFER_SIZE(b)), Bytes({4, 5, 6}));
}

TEST(UdpSinkTest, BuffersBecomeDatagrams) {
  pmf::test::TempDir dir;
  std::string content;
  // 450 bytes in blocks of 100 make four full datagrams and one of 50. The values i * 7 wrap at
  // 256 and repeat only after 256 bytes, so the blocks differ and a swapped or lost one changes
  // the result.
  for (int i = 0; i < 450; ++i)
    content.push_back(char(i * 7));
  const std::string file = dir.write_file("data", content);
  // The receiver exists before the pipeline starts, so the datagrams wait in its socket until they
  // are read after the end of play.
  LoopbackSocket receiver;
  pmf::test::LaunchPipeline pipeline("filesrc location=\"" + file +
                                     "\" blocksize=100 ! udpsink name=sink host=127.0.0.1 port=" +
                                     std::to_string(receiver.port()) + " sync=false");
  EXPECT_EQ(pipeline.play_to_end(), "");
  std::string got;
  Bytes datagram;
  // Ends once all bytes are there, or when a receive times out. After a lost datagram the
  // comparison below fails instead of the loop waiting for ever.
  while (receiver.receive(&datagram, 1000)) {
    EXPECT_LE(datagram.size(), 100u);
    got.append(datagram.begin(), datagram.end());
    if (got.size() >= content.size())
      break;
  }
  EXPECT_EQ(got, content);
}

}  // namespace
}  // namespace pmf::udp::test
