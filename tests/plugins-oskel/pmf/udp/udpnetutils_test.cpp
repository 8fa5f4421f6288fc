// The udp module's URI and socket-option functions, on real sockets.
#include "plugins-oskel/pmf/udp/pmfudpnetutils.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pmf::udp::test {
namespace {

struct UriCase {
  const char *name;
  const char *text;
  int result;
  const char *host;  // after parsing a record that held "old" and port 1234
  int port;
  bool is_ipv6;
  const char *printed;  // NULL: not checked
};

class UdpUriTest : public ::testing::TestWithParam<UriCase> {};

TEST_P(UdpUriTest, ParsesAndPrints) {
  const UriCase &c = GetParam();
  PmfUDPUri uri;
  pmf_udp_uri_init(&uri, "old", 1234);
  EXPECT_EQ(pmf_udp_parse_uri(c.text, &uri), c.result);
  EXPECT_STREQ(uri.host, c.host);
  EXPECT_EQ(uri.port, c.port);
  EXPECT_EQ(bool(uri.is_ipv6), c.is_ipv6);
  if (c.printed) {
    gchar *printed = pmf_udp_uri_string(&uri);
    EXPECT_STREQ(printed, c.printed);
    g_free(printed);
  }
  pmf_udp_uri_free(&uri);
  EXPECT_EQ(uri.host, nullptr);
  EXPECT_EQ(uri.port, -1);
}

INSTANTIATE_TEST_SUITE_P(
    Uris, UdpUriTest,
    ::testing::Values(
        UriCase{"ipv6", "udp://[ff02::1]:5000", 0, "ff02::1", 5000, true, "udp://[ff02::1]:5000"},
        UriCase{"user_info", "udp://joe:secret@192.168.1.2:6000", 0, "192.168.1.2", 6000, false,
                "udp://192.168.1.2:6000"},
        UriCase{"no_port_keeps_the_old_one", "udp://239.1.2.3", 0, "239.1.2.3", 1234, false,
                nullptr},
        UriCase{"digits_then_text", "udp://10.0.0.1:77abc", 0, "10.0.0.1", 77, false, nullptr},
        UriCase{"ipv6_without_bracket", "udp://[ff02::1:5000", -1, "old", 1234, false, nullptr},
        UriCase{"other_protocol", "rtp://127.0.0.1:5000", -1, "old", 1234, false, nullptr},
        UriCase{"no_protocol", "127.0.0.1:5000", -1, "old", 1234, false, nullptr}),
    [](const ::testing::TestParamInfo<UriCase> &param_info) { return param_info.param.name; });

TEST(UdpUriRecordTest, UpdateTellsIpv6ByItsColon) {
  PmfUDPUri uri;
  pmf_udp_uri_init(&uri, nullptr, -1);
  EXPECT_EQ(uri.host, nullptr);
  EXPECT_EQ(uri.port, -1);
  pmf_udp_uri_update(&uri, "::1", 9);
  EXPECT_TRUE(uri.is_ipv6);
  pmf_udp_uri_update(&uri, nullptr, -1);  // keeps both
  EXPECT_STREQ(uri.host, "::1");
  EXPECT_EQ(uri.port, 9);
  pmf_udp_uri_update(&uri, "localhost", -1);
  EXPECT_FALSE(uri.is_ipv6);
  pmf_udp_uri_free(&uri);
}

struct sockaddr_storage address(const char *text) {
  struct sockaddr_storage addr = {};
  EXPECT_EQ(pmf_udp_get_addr(text, 4000, &addr), 0) << text;
  return addr;
}

TEST(UdpAddressTest, MulticastLengthsAndResolution) {
  const struct {
    const char *address;
    int multicast;
  } cases[] = {{"224.0.0.1", 1}, {"239.255.255.255", 1}, {"223.255.255.255", 0},
               {"240.0.0.1", 0}, {"ff02::1", 1},         {"::1", 0},
               {"127.0.0.1", 0}};
  for (const auto &c : cases) {
    struct sockaddr_storage addr = address(c.address);
    EXPECT_EQ(pmf_udp_is_multicast(&addr), c.multicast) << c.address;
  }
  struct sockaddr_storage v4 = address("127.0.0.1");
  struct sockaddr_storage v6 = address("::1");
  EXPECT_EQ(pmf_udp_get_sockaddr_length(&v4), 16);
  EXPECT_EQ(pmf_udp_get_sockaddr_length(&v6), 28);
  EXPECT_EQ(ntohs(reinterpret_cast<struct sockaddr_in *>(&v4)->sin_port), 4000);
  struct sockaddr_storage other = {};
  other.ss_family = AF_UNIX;
  EXPECT_EQ(pmf_udp_get_sockaddr_length(&other), int(sizeof(struct sockaddr_storage)));
  EXPECT_EQ(pmf_udp_is_multicast(&other), -1);

  // Without a port only the host is resolved.
  struct sockaddr_storage host_only = {};
  ASSERT_EQ(pmf_udp_get_addr("127.0.0.1", -1, &host_only), 0);
  EXPECT_EQ(reinterpret_cast<struct sockaddr_in *>(&host_only)->sin_port, 0);
  // A name the resolver does not know gives its negative error.
  EXPECT_LT(pmf_udp_get_addr("no-such-host.invalid", -1, &host_only), 0);
}

int get_int_option(int fd, int level, int name) {
  int value = -1;
  socklen_t len = sizeof value;
  getsockopt(fd, level, name, &value, &len);
  return value;
}

TEST(UdpOptionTest, HopLimitsLoopAndOtherFamilies) {
  const int v6 = socket(AF_INET6, SOCK_DGRAM, 0);
  ASSERT_GE(v6, 0);
  // On an IPv6 socket the IPv6 limit is set, then the IPv4 one.
  EXPECT_EQ(pmf_udp_set_ttl(v6, AF_INET6, 7, FALSE), 0);
  EXPECT_EQ(get_int_option(v6, IPPROTO_IPV6, IPV6_UNICAST_HOPS), 7);
  EXPECT_EQ(get_int_option(v6, IPPROTO_IP, IP_TTL), 7);
  EXPECT_EQ(pmf_udp_set_ttl(v6, AF_INET6, 3, TRUE), 0);
  EXPECT_EQ(get_int_option(v6, IPPROTO_IPV6, IPV6_MULTICAST_HOPS), 3);
  EXPECT_EQ(get_int_option(v6, IPPROTO_IP, IP_MULTICAST_TTL), 3);
  EXPECT_EQ(pmf_udp_set_loop(v6, AF_INET6, FALSE), 0);
  EXPECT_EQ(get_int_option(v6, IPPROTO_IPV6, IPV6_MULTICAST_LOOP), 0);
  close(v6);

  const int v4 = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(v4, 0);
  EXPECT_EQ(pmf_udp_set_ttl(v4, AF_INET, 9, FALSE), 0);
  EXPECT_EQ(get_int_option(v4, IPPROTO_IP, IP_TTL), 9);
  EXPECT_EQ(pmf_udp_set_loop(v4, AF_INET, TRUE), 0);
  EXPECT_EQ(get_int_option(v4, IPPROTO_IP, IP_MULTICAST_LOOP), 1);
  // Setting an IPv6 option on an IPv4 socket fails as the system says.
  EXPECT_LT(pmf_udp_set_loop(v4, AF_INET6, TRUE), 0);

  struct sockaddr_storage unix_addr = {};
  unix_addr.ss_family = AF_UNIX;
  for (int ret :
       {pmf_udp_set_loop(v4, AF_UNIX, TRUE), pmf_udp_set_ttl(v4, AF_UNIX, 1, TRUE),
        pmf_udp_join_group(v4, &unix_addr, nullptr), pmf_udp_leave_group(v4, &unix_addr)}) {
    EXPECT_EQ(ret, -1);
    EXPECT_EQ(errno, EAFNOSUPPORT);
  }
  close(v4);
}

}  // namespace
}  // namespace pmf::udp::test
