// The udp module's URI and socket-option functions.

#include "plugins-oskel/pmf/udp/pmfudpnetutils.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

PMF_DEBUG_CATEGORY(pmf_udp_debug);
#define PMF_CAT_DEFAULT pmf_udp_debug

namespace {

int set_int_option(int sockfd, int level, int name, int value) {
  return setsockopt(sockfd, level, name, &value, sizeof value);
}

// Sets errno itself because no system call has run, so a caller that prints g_strerror(errno)
// still gets a fitting reason.
int fail_family() {
  errno = EAFNOSUPPORT;
  return -1;
}

}  // namespace

int pmf_udp_get_sockaddr_length(struct sockaddr_storage *addr) {
  switch (addr->ss_family) {
    case AF_INET:
      return sizeof(struct sockaddr_in);
    case AF_INET6:
      return sizeof(struct sockaddr_in6);
    default:
      return sizeof(struct sockaddr_storage);
  }
}

int pmf_udp_get_addr(const char *hostname, int port, struct sockaddr_storage *addr) {
  struct addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  // With one socket type asked for, the resolver does not list the same address again for stream
  // and raw sockets. The family stays open, so IPv4 and IPv6 results can both come back.
  hints.ai_socktype = SOCK_DGRAM;
  char service[32];
  const char *serv = nullptr;
  if (port != -1) {
    g_snprintf(service, sizeof service, "%d", port);
    serv = service;
  }
  struct addrinfo *res = nullptr;
  const int ret = getaddrinfo(hostname, serv, &hints, &res);
  if (ret != 0)
    return ret;
  for (struct addrinfo *ai = res; ai; ai = ai->ai_next) {
    // The first usable entry wins, in the resolver's order. The copy fits because sockaddr_storage
    // is large enough for either family, and it must precede freeaddrinfo, which releases ai_addr.
    if (ai->ai_family == AF_INET6 || ai->ai_family == AF_INET) {
      std::memcpy(addr, ai->ai_addr, ai->ai_addrlen);
      freeaddrinfo(res);
      return 0;
    }
  }
  freeaddrinfo(res);
  return EAI_ADDRFAMILY;
}

int pmf_udp_set_loop(int sockfd, guint16 ss_family, gboolean loop) {
  const int value = loop ? 1 : 0;
  switch (ss_family) {
    case AF_INET:
      return set_int_option(sockfd, IPPROTO_IP, IP_MULTICAST_LOOP, value);
    case AF_INET6:
      return set_int_option(sockfd, IPPROTO_IPV6, IPV6_MULTICAST_LOOP, value);
    default:
      return fail_family();
  }
}

// Takes is_multicast as exactly 1 (TRUE); another value selects the unicast options. A ttl of 4 on
// an IPv6 multicast socket sets IPV6_MULTICAST_HOPS to 4 and then IP_MULTICAST_TTL to 4, while an
// IPv4 socket gets the second call alone. If the IPv6 call fails, the IPv4 one is not tried.
int pmf_udp_set_ttl(int sockfd, guint16 ss_family, int ttl, gboolean is_multicast) {
  if (ss_family != AF_INET && ss_family != AF_INET6)
    return fail_family();
  if (ss_family == AF_INET6) {
    const int ret = set_int_option(
        sockfd, IPPROTO_IPV6, is_multicast == 1 ? IPV6_MULTICAST_HOPS : IPV6_UNICAST_HOPS, ttl);
    if (ret < 0)
      return ret;
  }
  // A dual-stack IPv6 socket gets the IPv4 limit too.
  return set_int_option(sockfd, IPPROTO_IP, is_multicast == 1 ? IP_MULTICAST_TTL : IP_TTL, ttl);
}

int pmf_udp_join_group(int sockfd, struct sockaddr_storage *addr, gchar *iface) {
  const unsigned index = iface ? if_nametoindex(iface) : 0;
  switch (addr->ss_family) {
    case AF_INET: {
      // ip_mreqn, unlike ip_mreq, can name the interface by index, so one index serves both
      // families. Index 0 leaves the choice to the system.
      struct ip_mreqn req;
      std::memset(&req, 0, sizeof req);
      req.imr_multiaddr = reinterpret_cast<struct sockaddr_in *>(addr)->sin_addr;
      req.imr_address.s_addr = htonl(INADDR_ANY);
      req.imr_ifindex = int(index);
      return setsockopt(sockfd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &req, sizeof req);
    }
    case AF_INET6: {
      struct ipv6_mreq req;
      std::memset(&req, 0, sizeof req);
      req.ipv6mr_multiaddr = reinterpret_cast<struct sockaddr_in6 *>(addr)->sin6_addr;
      req.ipv6mr_interface = index;
      return setsockopt(sockfd, IPPROTO_IPV6, IPV6_ADD_MEMBERSHIP, &req, sizeof req);
    }
    default:
      return fail_family();
  }
}

int pmf_udp_leave_group(int sockfd, struct sockaddr_storage *addr) {
  switch (addr->ss_family) {
    case AF_INET: {
      struct ip_mreq req;
      std::memset(&req, 0, sizeof req);
      req.imr_multiaddr = reinterpret_cast<struct sockaddr_in *>(addr)->sin_addr;
      req.imr_interface.s_addr = htonl(INADDR_ANY);
      return setsockopt(sockfd, IPPROTO_IP, IP_DROP_MEMBERSHIP, &req, sizeof req);
    }
    case AF_INET6: {
      struct ipv6_mreq req;
      std::memset(&req, 0, sizeof req);
      req.ipv6mr_multiaddr = reinterpret_cast<struct sockaddr_in6 *>(addr)->sin6_addr;
      req.ipv6mr_interface = 0;
      return setsockopt(sockfd, IPPROTO_IPV6, IPV6_DROP_MEMBERSHIP, &req, sizeof req);
    }
    default:
      return fail_family();
  }
}

int pmf_udp_is_multicast(struct sockaddr_storage *addr) {
  switch (addr->ss_family) {
    case AF_INET: {
      const auto *a = reinterpret_cast<const guint8 *>(
          &reinterpret_cast<struct sockaddr_in *>(addr)->sin_addr.s_addr);
      return (a[0] & 0xF0) == 0xE0 ? 1 : 0;
    }
    case AF_INET6:
      return reinterpret_cast<struct sockaddr_in6 *>(addr)->sin6_addr.s6_addr[0] == 0xFF ? 1 : 0;
    default:
      return -1;
  }
}

// The fields are set first because the update frees uri->host, which in a fresh struct would be a
// stray pointer. A null host leaves NULL, and a port of -1 leaves the port unset.
void pmf_udp_uri_init(PmfUDPUri *uri, const gchar *host, gint port) {
  uri->host = nullptr;
  uri->port = -1;
  uri->is_ipv6 = FALSE;
  pmf_udp_uri_update(uri, host, port);
}

int pmf_udp_uri_update(PmfUDPUri *uri, const gchar *host, gint port) {
  if (host) {
    g_free(uri->host);
    uri->host = g_strdup(host);
    uri->is_ipv6 = std::strchr(host, ':') != nullptr;
  }
  if (port != -1)
    uri->port = port;
  return 0;
}

int pmf_udp_parse_uri(const gchar *uristr, PmfUDPUri *uri) {
  gchar *protocol = pmf_uri_get_protocol(uristr);
  if (!protocol) {
    PMF_ERROR("error parsing uri %s: no protocol", uristr);
    return -1;
  }
  if (std::strcmp(protocol, "udp") != 0) {
    PMF_ERROR("error parsing uri %s: wrong protocol (%s != udp)", uristr, protocol);
    g_free(protocol);
    return -1;
  }
  g_free(protocol);

  gchar *location = pmf_uri_get_location(uristr);
  if (!location)
    return 0;
  PMF_DEBUG("got location '%s'", location);
  gchar *rest = location;
  if (gchar *at = std::strchr(rest, '@'))
    rest = at + 1;

  gchar *host = nullptr;
  gchar *separator = nullptr;
  gboolean is_ipv6;
  if (rest[0] == '[') {
    PMF_DEBUG("parse IPV6 address '%s'", rest);
    gchar *end = std::strchr(rest, ']');
    if (!end) {
      PMF_ERROR("error parsing uri %s", uristr);
      g_free(location);
      return -1;
    }
    host = g_strndup(rest + 1, gsize(end - rest - 1));
    is_ipv6 = TRUE;
    // Searching from the bracket on keeps the colons inside the address from being taken for the
    // port's: "[ff02::1]:5000" gives host "ff02::1" and port 5000.
    separator = std::strrchr(end, ':');
  } else {
    PMF_DEBUG("parse IPV4 address '%s'", rest);
    is_ipv6 = FALSE;
    separator = std::strrchr(rest, ':');
    host = separator ? g_strndup(rest, gsize(separator - rest)) : g_strdup(rest);
  }
  // Placed after the last error return, so a URI that fails to parse changes nothing. Without a
  // separator the port keeps its earlier value.
  g_free(uri->host);
  uri->host = host;
  uri->is_ipv6 = is_ipv6;
  PMF_DEBUG("host set to '%s'", uri->host);
  if (separator)
    uri->port = gint(std::strtol(separator + 1, nullptr, 10));
  g_free(location);
  return 0;
}

gchar *pmf_udp_uri_string(PmfUDPUri *uri) {
  return g_strdup_printf(uri->is_ipv6 ? "udp://[%s]:%d" : "udp://%s:%d", uri->host, uri->port);
}

// Releases the host, not the struct. The cleared pointer makes a second call harmless, as g_free
// accepts NULL.
void pmf_udp_uri_free(PmfUDPUri *uri) {
  g_free(uri->host);
  uri->host = nullptr;
  uri->port = -1;
}
