// The DCCP socket seam over AF_UNIX sequenced-packet sockets.

#include "tests/plugins-teskor/pmf/dccp/dccp_seam.h"

#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace pmf::dccp::test {

namespace {

// Replaces the DCCP socket calls with ones on AF_UNIX sequenced-packet sockets, which keep message
// boundaries and need no DCCP in the kernel. A DccpSeam installs the table kSeamOps and restores
// the previous one when destroyed; in between, the seam functions translate DCCP options and IPv4
// addresses and pass other requests to the system. The settings are process-wide atomics, shared
// by every seam object and readable from threads other than the test's.
std::atomic<int> packet_size{1400};
std::atomic<int> eagain_left{0};
std::atomic<int> eagain_count{0};
std::atomic<int> port_counter{7000};

// The abstract name of |port|, unique to this process.
socklen_t unix_address(int port, struct sockaddr_un *out) {
  // The first byte of sun_path stays 0, which marks an abstract name on Linux, so no file is left
  // behind. The length leaves out the closing zero, because every counted byte belongs to the
  // name: process 42 and port 7001 give 16 characters and a length of 2 + 1 + 16 = 19.
  std::memset(out, 0, sizeof *out);
  out->sun_family = AF_UNIX;
  const int len = std::snprintf(out->sun_path + 1, sizeof out->sun_path - 1, "pmf-dccp-%d-%d",
                                int(getpid()), port);
  return socklen_t(offsetof(struct sockaddr_un, sun_path) + 1 + std::size_t(len));
}

// Only the port is used, so the host part of the address has no effect. The cast needs an AF_INET
// address, which the callers check first.
int port_of(const struct sockaddr *addr) {
  return ntohs(reinterpret_cast<const struct sockaddr_in *>(addr)->sin_port);
}

int seam_socket(int domain, int type, int protocol) {
  if (domain == AF_INET && type == PMF_SOCK_DCCP && protocol == PMF_IPPROTO_DCCP)
    return socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  return socket(domain, type, protocol);
}

int seam_setsockopt(int fd, int level, int name, const void *value, socklen_t len) {
  if (level != PMF_SOL_DCCP)
    return setsockopt(fd, level, name, value, len);
  // Congestion control ids 2 and 3 are accepted without being stored or passed to the socket.
  if (name == PMF_DCCP_SOCKOPT_CCID && len == 1) {
    const guint8 ccid = *static_cast<const guint8 *>(value);
    if (ccid == 2 || ccid == 3)
      return 0;
  }
  errno = EINVAL;
  return -1;
}

int seam_getsockopt(int fd, int level, int name, void *value, socklen_t *len) {
  if (level != PMF_SOL_DCCP)
    return getsockopt(fd, level, name, value, len);
  if (name == PMF_DCCP_SOCKOPT_AVAILABLE_CCIDS && *len >= 2) {
    static_cast<guint8 *>(value)[0] = 2;
    static_cast<guint8 *>(value)[1] = 3;
    *len = 2;
    return 0;
  }
  // A negative packet size makes this query fail with ENOPROTOOPT.
  if (name == PMF_DCCP_SOCKOPT_GET_CUR_MPS && *len >= sizeof(int) && packet_size >= 0) {
    *static_cast<int *>(value) = packet_size;
    *len = sizeof(int);
    return 0;
  }
  errno = ENOPROTOOPT;
  return -1;
}

int seam_bind(int fd, const struct sockaddr *addr, socklen_t len) {
  if (addr->sa_family != AF_INET)
    return bind(fd, addr, len);
  struct sockaddr_un un;
  const socklen_t un_len = unix_address(port_of(addr), &un);
  return bind(fd, reinterpret_cast<struct sockaddr *>(&un), un_len);
}

int seam_connect(int fd, const struct sockaddr *addr, socklen_t len) {
  if (addr->sa_family != AF_INET)
    return connect(fd, addr, len);
  struct sockaddr_un un;
  const socklen_t un_len = unix_address(port_of(addr), &un);
  return connect(fd, reinterpret_cast<struct sockaddr *>(&un), un_len);
}

int seam_accept(int fd, struct sockaddr *addr, socklen_t *len) {
  return accept4(fd, addr, len, SOCK_CLOEXEC);
}

// The next message's size, 0 once the peer has closed.
int seam_fionread(int fd, int *count) {
  // With MSG_TRUNC an empty read returns the full size of the message, and MSG_PEEK leaves it
  // queued. An empty queue gives EAGAIN, reported as a count of 0 and not as a failure.
  const ssize_t size = recv(fd, nullptr, 0, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
  if (size < 0 && errno != EAGAIN)
    return -1;
  *count = size < 0 ? 0 : int(size);
  return 0;
}

ssize_t seam_sendmsg(int fd, const struct msghdr *msg, int flags) {
  int left = eagain_left.load();
  while (left > 0) {
    // On failure the exchange reloads the counter and the loop tries again, so concurrent senders
    // use up exactly the injected number of errors.
    if (eagain_left.compare_exchange_weak(left, left - 1)) {
      ++eagain_count;
      errno = EAGAIN;
      return -1;
    }
  }
  return sendmsg(fd, msg, flags);
}

int seam_close(int fd) {
  return close(fd);
}

// The entries are matched by position, so their order has to follow PmfDccpSocketOps.
const PmfDccpSocketOps kSeamOps = {
    seam_socket,   seam_setsockopt, seam_getsockopt, seam_bind, listen,   seam_accept, seam_connect,
    seam_fionread, recvmsg,         seam_sendmsg,    poll,      shutdown, seam_close,
};

}  // namespace

DccpSeam::DccpSeam() : previous_(pmf_dccp_set_socket_ops(&kSeamOps)) {
  // Clears what an earlier seam set. The port counter is left alone, so ports are not reused
  // between tests; the first one given out is 7001.
  packet_size = 1400;
  eagain_left = 0;
  eagain_count = 0;
}

DccpSeam::~DccpSeam() {
  pmf_dccp_set_socket_ops(previous_);
}

void DccpSeam::set_packet_size(int size) {
  packet_size = size;
}

void DccpSeam::inject_eagain(int count) {
  eagain_left = count;
}

int DccpSeam::eagain_given() {
  return eagain_count;
}

int DccpSeam::next_port() {
  return ++port_counter;
}

int DccpSeam::listening_socket(int port) {
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  struct sockaddr_un un;
  const socklen_t len = unix_address(port, &un);
  // On success the caller owns the descriptor and has to close it.
  if (bind(fd, reinterpret_cast<struct sockaddr *>(&un), len) < 0 || listen(fd, 5) < 0) {
    close(fd);
    return -1;
  }
  return fd;
}

int DccpSeam::connected_socket(int port) {
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  struct sockaddr_un un;
  const socklen_t len = unix_address(port, &un);
  // Needs a socket already listening on this port in the same process, since the name contains the
  // process id.
  if (connect(fd, reinterpret_cast<struct sockaddr *>(&un), len) < 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace pmf::dccp::test
