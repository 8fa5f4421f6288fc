// What the TCP sink benchmarks share: loopback connections, a reader that drains the client
// ends and counts what arrives, and a sink element fed from a source pad of the benchmark.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <pmf/pmf.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace pmf::bench::tcp {

// A listening socket on 127.0.0.1 and a free port.
inline int listen_loopback(int *port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (fd < 0 || bind(fd, reinterpret_cast<struct sockaddr *>(&addr), len) < 0 ||
      listen(fd, 128) < 0) {
    std::perror("listen");
    std::exit(1);
  }
  getsockname(fd, reinterpret_cast<struct sockaddr *>(&addr), &len);
  *port = ntohs(addr.sin_port);
  return fd;
}

// A socket connected to 127.0.0.1:|port|.
inline int connect_loopback(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(guint16(port));
  if (fd < 0 || connect(fd, reinterpret_cast<struct sockaddr *>(&addr), sizeof addr) < 0) {
    std::perror("connect");
    std::exit(1);
  }
  return fd;
}

// |count| loopback connections: the sending ends in |servers|, the receiving ends in |clients|.
inline void connect_pairs(int count, std::vector<int> *servers, std::vector<int> *clients) {
  int port = 0;
  const int listener = listen_loopback(&port);
  for (int i = 0; i < count; ++i) {
    clients->push_back(connect_loopback(port));
    servers->push_back(accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
  }
  close(listener);
}

// Reads everything that arrives on |fds| in a thread of its own until |expected| bytes came
// in all (or every connection closed).
class Drain {
 public:
  Drain(std::vector<int> fds, std::size_t expected)
      : thread_([this, fds = std::move(fds), expected] { run(fds, expected); }) {}
  ~Drain() { wait(); }
  void wait() {
    if (thread_.joinable())
      thread_.join();
  }
  std::size_t received() const { return received_.load(); }

 private:
  void run(const std::vector<int> &fds, std::size_t expected) {
    std::vector<struct pollfd> pfds;
    for (int fd : fds)
      pfds.push_back({fd, POLLIN, 0});
    std::vector<char> chunk(256 * 1024);
    std::size_t open = fds.size();
    while (received_.load() < expected && open > 0) {
      if (poll(pfds.data(), pfds.size(), 10000) <= 0)
        break;
      for (auto &p : pfds) {
        if (p.fd < 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR)))
          continue;
        const ssize_t got = read(p.fd, chunk.data(), chunk.size());
        if (got > 0) {
          received_ += std::size_t(got);
        } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
          p.fd = -1;
          --open;
        }
      }
    }
  }

  std::atomic<std::size_t> received_{0};
  std::thread thread_;
};

// A sink element made by |factory|, playing, fed from a source pad of the benchmark.
class FedSink {
 public:
  explicit FedSink(const char *factory) {
    sink_ = pmf_element_factory_make(factory, nullptr);
    if (!sink_) {
      std::fprintf(stderr, "no %s element\n", factory);
      std::exit(1);
    }
    pmf_object_ref_sink(sink_);
    g_object_set(sink_, "sync", FALSE, nullptr);
    src_ = PMF_PAD(pmf_object_ref_sink(pmf_pad_new("src", PMF_PAD_SRC)));
    PmfPad *sinkpad = pmf_element_get_static_pad(sink_, "sink");
    pmf_pad_link(src_, sinkpad);
    pmf_object_unref(sinkpad);
    pmf_pad_set_active(src_, TRUE);
  }
  ~FedSink() {
    pmf_element_set_state(sink_, PMF_STATE_NULL);
    pmf_pad_set_active(src_, FALSE);
    pmf_object_unref(src_);
    pmf_object_unref(sink_);
  }
  FedSink(const FedSink &) = delete;
  FedSink &operator=(const FedSink &) = delete;

  PmfElement *sink() const { return sink_; }
  bool play() {
    if (pmf_element_set_state(sink_, PMF_STATE_PLAYING) == PMF_STATE_CHANGE_FAILURE)
      return false;
    return pmf_pad_push_event(src_,
                              pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_BYTES, 0, -1, 0));
  }
  // Pushes every buffer of |buffers| (a reference each), then the end of stream, which the
  // sink takes once its clients' queues are written out.
  bool push_all(const std::vector<PmfBuffer *> &buffers) {
    for (PmfBuffer *b : buffers) {
      if (pmf_pad_push(src_, pmf_buffer_ref(b)) != PMF_FLOW_OK)
        return false;
    }
    return pmf_pad_push_event(src_, pmf_event_new_eos());
  }

 private:
  PmfElement *sink_;
  PmfPad *src_;
};

// |count| buffers of |size| bytes of varied content.
inline std::vector<PmfBuffer *> make_buffers(guint count, guint size) {
  std::vector<PmfBuffer *> buffers;
  for (guint i = 0; i < count; ++i) {
    PmfBuffer *b = pmf_buffer_new_and_alloc(size);
    for (guint k = 0; k < size; ++k)
      PMF_BUFFER_DATA(b)[k] = guint8(i * 31 + k);
    buffers.push_back(b);
  }
  return buffers;
}

}  // namespace pmf::bench::tcp
