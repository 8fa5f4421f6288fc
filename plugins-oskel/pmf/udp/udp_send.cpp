// Sending datagrams for the udp module's sinks.

#include "plugins-oskel/pmf/udp/udp_send.h"

#include <netinet/in.h>

#include <cerrno>
#include <cstring>

#include "plugins-oskel/pmf/udp/pmfudpnetutils.h"

namespace pmf::udp {

// Sends one buffer to one peer through a socket, and turns a network buffer's address into the
// socket address such a send needs. The two functions share no state; a caller can fill a
// sockaddr_storage with the second and pass it to the first.
bool send_datagram(int fd, PmfBuffer *buffer, const struct sockaddr_storage &dest) {
  auto *addr = const_cast<struct sockaddr_storage *>(&dest);
  ssize_t sent;
  do {
    sent = sendto(fd, PMF_BUFFER_DATA(buffer), PMF_BUFFER_SIZE(buffer), 0,
                  reinterpret_cast<struct sockaddr *>(addr),
                  socklen_t(pmf_udp_get_sockaddr_length(addr)));
  } while (sent < 0 && errno == EINTR);
  // An empty buffer makes sendto return 0, which still counts as sent.
  return sent >= 0;
}

// The port and address are stored without byte swapping, so the getters must deliver them in
// network byte order. On false, |out| is left all zero.
bool sockaddr_from_netaddress(const PmfNetAddress *addr, struct sockaddr_storage *out) {
  std::memset(out, 0, sizeof *out);
  guint16 port = 0;
  switch (pmf_netaddress_get_net_type(addr)) {
    case PMF_NET_TYPE_IP4: {
      guint32 ip = 0;
      pmf_netaddress_get_ip4_address(addr, &ip, &port);
      auto *sin = reinterpret_cast<struct sockaddr_in *>(out);
      sin->sin_family = AF_INET;
      sin->sin_addr.s_addr = ip;
      sin->sin_port = port;
      return true;
    }
    case PMF_NET_TYPE_IP6: {
      guint8 ip[16];
      pmf_netaddress_get_ip6_address(addr, ip, &port);
      auto *sin6 = reinterpret_cast<struct sockaddr_in6 *>(out);
      sin6->sin6_family = AF_INET6;
      std::memcpy(&sin6->sin6_addr, ip, 16);
      sin6->sin6_port = port;
      return true;
    }
    default:
      return false;
  }
}

}  // namespace pmf::udp
