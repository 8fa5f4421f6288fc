// Loopback UDP ports for peers that the tests start: a free port, and waiting until a peer
// has bound it.
#pragma once

#include <glib.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "tests/plugins-oskel/pmf/udp/udp_socket.h"

#include "tests/support/pmf_test_bound.h"
#include "tests/support/pmf_test_net.h"

namespace pmf::udp::test {

// An even port that was free a moment ago with the one after it (a peer's RTP port, RTCP on
// the next one).
inline int free_port_pair() {
  return pmf::test::free_loopback_ports(SOCK_DGRAM, 2);
}

// Whether some socket of this machine is bound to UDP |port| (from /proc/net/udp and udp6).
inline bool udp_port_bound(int port) {
  for (const char *table : {"/proc/net/udp", "/proc/net/udp6"}) {
    std::ifstream in(table);
    std::string line;
    while (std::getline(in, line)) {
      // "  SL: LOCALADDRESS:PORT REMOTEADDRESS:PORT ...", in hexadecimal.
      unsigned local_port = 0;
      if (std::sscanf(line.c_str(), " %*d: %*[0-9A-Fa-f]:%x", &local_port) == 1 &&
          int(local_port) == port)
        return true;
    }
  }
  return false;
}

// Waits up to |timeout_ms| until UDP |port| is bound.
inline bool wait_for_udp_port(int port, int timeout_ms) {
  for (int waited = 0; waited < pmf::test::bound_count(timeout_ms); waited += 10) {
    if (udp_port_bound(port))
      return true;
    g_usleep(10000);
  }
  return false;
}

}  // namespace pmf::udp::test
