// tcpserversink sending to one loopback client, beside a plain pump that sends the same
// buffers over the same kind of connection with blocking writes: bytes per second, each the
// best of three rounds, the client's end drained by a reader thread in both. The last line is
// the ratio of the two rates (the aim is 0.8 or more).
//
//   tcpserversink_bench [BUFFERS]   (default 50000 buffers of 4 KiB per round)
#include "bench/bench_support.h"
#include "bench/tcp_bench.h"

#include <algorithm>

namespace {

constexpr guint kBufferSize = 4096;
constexpr int kRounds = 3;

using pmf::bench::Clock;
using pmf::bench::seconds_since;
namespace tcp = pmf::bench::tcp;

// Seconds for tcpserversink to deliver |buffers| to one client that connected to it.
double run_tcpserversink(const std::vector<PmfBuffer *> &buffers) {
  tcp::FedSink fed("tcpserversink");
  g_object_set(fed.sink(), "host", "127.0.0.1", "port", 0, nullptr);
  // The sink listens once it starts; the client connects before data flows.
  if (pmf_element_set_state(fed.sink(), PMF_STATE_READY) == PMF_STATE_CHANGE_FAILURE ||
      pmf_element_set_state(fed.sink(), PMF_STATE_PAUSED) == PMF_STATE_CHANGE_FAILURE) {
    std::fprintf(stderr, "tcpserversink_bench: tcpserversink does not start\n");
    std::exit(1);
  }
  gint port = 0;
  g_object_get(fed.sink(), "current-port", &port, nullptr);
  const int client = tcp::connect_loopback(port);
  for (int i = 0; i < 500; ++i) {
    gint n = 0;
    g_object_get(fed.sink(), "num-fds", &n, nullptr);
    if (n == 1)
      break;
    g_usleep(10000);
  }
  if (!fed.play()) {
    std::fprintf(stderr, "tcpserversink_bench: tcpserversink does not play\n");
    std::exit(1);
  }
  const std::size_t expected = buffers.size() * kBufferSize;
  const Clock::time_point start = Clock::now();
  tcp::Drain drain({client}, expected);
  if (!fed.push_all(buffers)) {
    std::fprintf(stderr, "tcpserversink_bench: push failed\n");
    std::exit(1);
  }
  drain.wait();
  const double elapsed = seconds_since(start);
  if (drain.received() != expected) {
    std::fprintf(stderr, "tcpserversink_bench: %zu of %zu bytes arrived\n", drain.received(),
                 expected);
    std::exit(1);
  }
  close(client);
  return elapsed;
}

// Seconds for a plain pump to send |buffers| with blocking writes.
double run_pump(const std::vector<PmfBuffer *> &buffers) {
  std::vector<int> servers, clients;
  tcp::connect_pairs(1, &servers, &clients);
  const std::size_t expected = buffers.size() * kBufferSize;
  const Clock::time_point start = Clock::now();
  tcp::Drain drain(clients, expected);
  for (PmfBuffer *b : buffers) {
    std::size_t done = 0;
    while (done < PMF_BUFFER_SIZE(b)) {
      const ssize_t sent =
          send(servers[0], PMF_BUFFER_DATA(b) + done, PMF_BUFFER_SIZE(b) - done, MSG_NOSIGNAL);
      if (sent < 0) {
        std::perror("tcpserversink_bench: send");
        std::exit(1);
      }
      done += std::size_t(sent);
    }
  }
  drain.wait();
  const double elapsed = seconds_since(start);
  if (drain.received() != expected) {
    std::fprintf(stderr, "tcpserversink_bench: pump: %zu of %zu bytes arrived\n", drain.received(),
                 expected);
    std::exit(1);
  }
  close(servers[0]);
  close(clients[0]);
  return elapsed;
}

}  // namespace

int main(int argc, char **argv) {
  pmf_init(&argc, &argv);
  const guint count = argc > 1 ? guint(std::strtoul(argv[1], nullptr, 10)) : 50000;
  const std::vector<PmfBuffer *> buffers = tcp::make_buffers(count, kBufferSize);
  const double total = double(count) * kBufferSize;
  double ours = 1e9, pump = 1e9;
  for (int round = 0; round < kRounds; ++round) {
    ours = std::min(ours, run_tcpserversink(buffers));
    pump = std::min(pump, run_pump(buffers));
  }
  std::printf("one client, %u buffers of %u bytes\n", count, kBufferSize);
  std::printf("tcpserversink     %10.1f MB/s\n", total / ours / 1e6);
  std::printf("send pump         %10.1f MB/s\n", total / pump / 1e6);
  std::printf("tcpserversink vs read-and-send pump, rate ratio (aim 0.8): %.2f\n", pump / ours);
  for (PmfBuffer *b : buffers)
    pmf_buffer_unref(b);
  return 0;
}
