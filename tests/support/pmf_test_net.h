// Loopback ports for tests that start servers and peers.
#pragma once

#include <arpa/inet.h>
#include <glib.h>
#include <netinet/in.h>
#include <stdio.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/support/pmf_test_bound.h"

namespace pmf::test {

// 127.0.0.1:|port|.
inline sockaddr_in loopback_address(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(guint16(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

// The first port the kernel hands out as a connection's own local port.
inline int first_ephemeral_port() {
  int low = 32768, high = 60999;
  if (FILE *range = fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
    if (fscanf(range, "%d %d", &low, &high) != 2)
      low = 32768;
    fclose(range);
  }
  return low;
}

// The first of |count| consecutive ports of 127.0.0.1, a multiple of |count|, that sockets of
// |type| (SOCK_STREAM, SOCK_DGRAM) could bind a moment ago. They lie below the ports the kernel
// hands out to outgoing connections and to sockets bound to port 0: one of those could take
// them before the test's server binds them (another test's receiver on port 0 then gets this
// test's packets), and a client polling such a port before its server is up can connect to
// itself.
inline int free_loopback_ports(int type, int count) {
  constexpr int kFirst = 20000;
  const int end = first_ephemeral_port() - count;
  for (int attempt = 0; end > kFirst && attempt < 100; ++attempt) {
    const int port = g_random_int_range(kFirst, end) / count * count;
    bool free = true;
    for (int n = 0; free && n < count; ++n) {
      const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
      const sockaddr_in addr = loopback_address(port + n);
      free = bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0;
      close(fd);
    }
    if (free)
      return port;
  }
  // No room below the ephemeral range: let the kernel choose.
  const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
  sockaddr_in addr = loopback_address(0);
  socklen_t len = sizeof addr;
  bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
  getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port) / count * count;
}

// A TCP port of 127.0.0.1 that was free a moment ago.
inline int free_tcp_port() {
  return free_loopback_ports(SOCK_STREAM, 1);
}

// A TCP socket listening on 127.0.0.1, on a port the kernel chose (in |port|); -1 when it
// cannot listen.
inline int loopback_listener(int *port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr = loopback_address(0);
  socklen_t len = sizeof addr;
  if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || listen(fd, 1) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
    close(fd);
    return -1;
  }
  *port = ntohs(addr.sin_port);
  return fd;
}

// Whether something accepts connections on 127.0.0.1:|port| within five seconds (a bound,
// scaled by bound_us()).
inline bool wait_for_tcp(int port) {
  for (const gint64 end = g_get_monotonic_time() + bound_us(5 * G_USEC_PER_SEC);
       g_get_monotonic_time() < end;) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in addr = loopback_address(port);
    const bool up = connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0;
    close(fd);
    if (up)
      return true;
    g_usleep(10000);
  }
  return false;
}

}  // namespace pmf::test
