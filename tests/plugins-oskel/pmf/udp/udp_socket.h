// A UDP socket of the test's own on the IPv4 loopback address, to send to or receive from the
// elements under test.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <glib.h>

#include <string>
#include <vector>

namespace pmf::udp::test {

class LoopbackSocket {
 public:
  // Bound to 127.0.0.1 and a free port.
  LoopbackSocket() {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<struct sockaddr *>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<struct sockaddr *>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~LoopbackSocket() { close(fd_); }
  LoopbackSocket(const LoopbackSocket &) = delete;
  LoopbackSocket &operator=(const LoopbackSocket &) = delete;

  int fd() const { return fd_; }
  int port() const { return port_; }

  bool send_to(int port, const std::vector<guint8> &data, const char *host = "127.0.0.1") const {
    struct sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(guint16(port));
    inet_pton(AF_INET, host, &addr.sin_addr);
    return sendto(fd_, data.data(), data.size(), 0, reinterpret_cast<struct sockaddr *>(&addr),
                  sizeof addr) == ssize_t(data.size());
  }

  // The next datagram, waiting at most |timeout_ms|; false when none came.
  bool receive(std::vector<guint8> *out, int timeout_ms) const {
    struct pollfd pfd = {fd_, POLLIN, 0};
    if (poll(&pfd, 1, timeout_ms) <= 0)
      return false;
    out->resize(65536);
    const ssize_t got = recv(fd_, out->data(), out->size(), 0);
    if (got < 0)
      return false;
    out->resize(std::size_t(got));
    return true;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace pmf::udp::test
