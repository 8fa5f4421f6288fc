// Fuzz target: rtmpsrc playing from a fake RTMP server on loopback whose replies are the
// input. The first byte chooses whether the server answers the handshake itself (bit 0: the
// rest of the input is then what follows it, the replies to connect, createStream and play
// and the stream's messages) or sends the input raw from the first byte. The server sends all
// of it, closes its side and drains what the client writes; the source must end in an error,
// a failed start or end of stream, never crash or hang.
#include "tests/fuzz/fuzz_support.h"

#include <arpa/inet.h>
#include <librtmp/log.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "plugins-teskor/ext/rtmp/pmfrtmpsrc.h"

namespace {

constexpr std::size_t kSigSize = 1536;  // the handshake's C1, S1 and S2

// Reads exactly |n| bytes within two seconds; false when the client closed or went quiet.
bool read_exactly(int fd, std::uint8_t *out, std::size_t n) {
  while (n > 0) {
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 2000) <= 0)
      return false;
    const ssize_t got = recv(fd, out, n, 0);
    if (got <= 0)
      return false;
    out += got;
    n -= std::size_t(got);
  }
  return true;
}

void send_all(int fd, const std::uint8_t *data, std::size_t size) {
  while (size > 0) {
    const ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
    if (sent <= 0)
      return;
    data += sent;
    size -= std::size_t(sent);
  }
}

// One client's session: the handshake when |handshake|, then |replies|, then end of data.
void serve(int listen_fd, bool handshake, const std::uint8_t *replies, std::size_t size) {
  pollfd p = {listen_fd, POLLIN, 0};
  if (poll(&p, 1, 5000) <= 0)
    return;
  const int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0)
    return;
  bool go_on = true;
  if (handshake) {
    // C0 and C1 in; S0, S1 and S2 (C1 echoed) out; C2 in.
    std::string c(1 + kSigSize, '\0');
    go_on = read_exactly(fd, reinterpret_cast<std::uint8_t *>(c.data()), c.size());
    if (go_on) {
      std::string s(1 + 2 * kSigSize, '\0');
      s[0] = 3;
      s.replace(1 + kSigSize, kSigSize, c, 1, kSigSize);
      send_all(fd, reinterpret_cast<const std::uint8_t *>(s.data()), s.size());
      go_on = read_exactly(fd, reinterpret_cast<std::uint8_t *>(c.data()), kSigSize);
    }
  }
  if (go_on)
    send_all(fd, replies, size);
  shutdown(fd, SHUT_WR);
  // What the client still says, until it closes or goes quiet.
  std::uint8_t sink[4096];
  for (;;) {
    pollfd q = {fd, POLLIN, 0};
    if (poll(&q, 1, 2000) <= 0 || recv(fd, sink, sizeof sink, 0) <= 0)
      break;
  }
  close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  static const bool quiet = [] {
    RTMP_LogSetLevel(RTMP_LOGCRIT);
    return true;
  }();
  (void)quiet;
  if (size == 0)
    return 0;
  const bool handshake = (data[0] & 1) != 0;

  const int listen_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  PMF_FUZZ_CHECK(listen_fd >= 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  PMF_FUZZ_CHECK(bind(listen_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0);
  PMF_FUZZ_CHECK(listen(listen_fd, 1) == 0);
  PMF_FUZZ_CHECK(getsockname(listen_fd, reinterpret_cast<sockaddr *>(&addr), &len) == 0);
  std::thread server(serve, listen_fd, handshake, data + 1, size - 1);

  const std::string location =
      "rtmp://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/vod/clip.flv timeout=3";
  PmfElement *src =
      PMF_ELEMENT(g_object_new(PMF_TYPE_RTMP_SRC, "location", location.c_str(), nullptr));
  PmfElement *identity = pmf_element_factory_make("identity", nullptr);
  PMF_FUZZ_CHECK(identity != nullptr);
  pmf::fuzz::play_chain(src, identity);

  server.join();
  close(listen_fd);
  return 0;
}
