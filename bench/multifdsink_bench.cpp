// multifdsink serving 100 loopback TCP clients, beside a plain poll-and-write loop that sends
// the same buffers to the same kind of connections from one thread: bytes per second
// delivered in all, each the best of three rounds. The clients' ends are drained by one reader
// thread in both. The last line is the ratio of the two rates (the aim is 0.8 or more).
//
//   multifdsink_bench [BUFFERS]   (default 2000 buffers of 4 KiB to each client per round)
#include "bench/bench_support.h"
#include "bench/tcp_bench.h"

#include <algorithm>
#include <cerrno>

namespace {

constexpr int kClients = 100;
constexpr guint kBufferSize = 4096;
constexpr int kRounds = 3;

using pmf::bench::Clock;
using pmf::bench::seconds_since;
namespace tcp = pmf::bench::tcp;

// Seconds for multifdsink to deliver |buffers| to every client.
double run_multifdsink(const std::vector<PmfBuffer *> &buffers) {
  std::vector<int> servers, clients;
  tcp::connect_pairs(kClients, &servers, &clients);
  const std::size_t expected = buffers.size() * kBufferSize * kClients;
  tcp::FedSink fed("multifdsink");
  for (int fd : servers)
    g_signal_emit_by_name(fed.sink(), "add", fd);
  if (!fed.play()) {
    std::fprintf(stderr, "multifdsink_bench: multifdsink does not play\n");
    std::exit(1);
  }
  const Clock::time_point start = Clock::now();
  tcp::Drain drain(clients, expected);
  if (!fed.push_all(buffers)) {
    std::fprintf(stderr, "multifdsink_bench: push failed\n");
    std::exit(1);
  }
  drain.wait();
  const double elapsed = seconds_since(start);
  if (drain.received() != expected) {
    std::fprintf(stderr, "multifdsink_bench: %zu of %zu bytes arrived\n", drain.received(),
                 expected);
    std::exit(1);
  }
  for (int fd : servers)
    close(fd);
  for (int fd : clients)
    close(fd);
  return elapsed;
}

// Seconds for a plain loop to deliver |buffers| to every client: each connection non-blocking,
// poll for room, write from where each stands.
double run_plain(const std::vector<PmfBuffer *> &buffers) {
  std::vector<int> servers, clients;
  tcp::connect_pairs(kClients, &servers, &clients);
  const std::size_t expected = buffers.size() * kBufferSize * kClients;
  struct Position {
    std::size_t buffer = 0;
    std::size_t offset = 0;
  };
  std::vector<Position> at(servers.size());
  std::vector<struct pollfd> pfds;
  for (int fd : servers) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    pfds.push_back({fd, POLLOUT, 0});
  }
  const Clock::time_point start = Clock::now();
  tcp::Drain drain(clients, expected);
  std::size_t unfinished = servers.size();
  while (unfinished > 0) {
    if (poll(pfds.data(), pfds.size(), 10000) <= 0)
      break;
    for (std::size_t i = 0; i < pfds.size(); ++i) {
      if (pfds[i].fd < 0 || !(pfds[i].revents & POLLOUT))
        continue;
      Position &p = at[i];
      while (p.buffer < buffers.size()) {
        PmfBuffer *b = buffers[p.buffer];
        const ssize_t sent = send(pfds[i].fd, PMF_BUFFER_DATA(b) + p.offset,
                                  PMF_BUFFER_SIZE(b) - p.offset, MSG_NOSIGNAL);
        if (sent < 0)
          break;
        p.offset += std::size_t(sent);
        if (p.offset == PMF_BUFFER_SIZE(b)) {
          p.offset = 0;
          ++p.buffer;
        }
      }
      if (p.buffer == buffers.size()) {
        pfds[i].fd = -1;
        --unfinished;
      }
    }
  }
  drain.wait();
  const double elapsed = seconds_since(start);
  if (drain.received() != expected) {
    std::fprintf(stderr, "multifdsink_bench: plain loop: %zu of %zu bytes arrived\n",
                 drain.received(), expected);
    std::exit(1);
  }
  for (int fd : servers)
    close(fd);
  for (int fd : clients)
    close(fd);
  return elapsed;
}

}  // namespace

int main(int argc, char **argv) {
  pmf_init(&argc, &argv);
  const guint count = argc > 1 ? guint(std::strtoul(argv[1], nullptr, 10)) : 2000;
  const std::vector<PmfBuffer *> buffers = tcp::make_buffers(count, kBufferSize);
  const double total = double(count) * kBufferSize * kClients;
  double ours = 1e9, plain = 1e9;
  for (int round = 0; round < kRounds; ++round) {
    ours = std::min(ours, run_multifdsink(buffers));
    plain = std::min(plain, run_plain(buffers));
  }
  std::printf("%d clients, %u buffers of %u bytes each\n", kClients, count, kBufferSize);
  std::printf("multifdsink       %10.1f MB/s\n", total / ours / 1e6);
  std::printf("poll-and-write    %10.1f MB/s\n", total / plain / 1e6);
  std::printf("multifdsink vs poll-and-write loop, rate ratio (aim 0.8): %.2f\n", plain / ours);
  for (PmfBuffer *b : buffers)
    pmf_buffer_unref(b);
  return 0;
}
