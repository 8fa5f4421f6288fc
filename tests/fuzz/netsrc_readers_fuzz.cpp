// Fuzz target: the readers of the network sources, over a local socket pair that the input
// fills: the tcp sources' (tcpclientsrc, tcpserversrc) on a stream, the dccp sources'
// (dccpclientsrc, dccpserversrc) on datagrams, where an empty message is the end of stream.
// The tcp reader hands on the stream's bytes unchanged and in order, the dccp reader each
// message whole, and both end at the end.
//
// Input: a byte whose bit 0 picks the dccp reader, then messages, each two bytes of length and
// its bytes; each is written and then read before the next.

#include <sys/socket.h>
#include <unistd.h>

#include <pmf/pmf.h>
#include <pmf/pmfpoll.h>

#include <cstring>
#include <string>

#include "plugins-teskor/pmf/dccp/dccp_common.h"
#include "plugins-teskor/pmf/dccp/pmfdccpclientsrc.h"
#include "plugins-vellam/pmf/tcp/pmftcpclientsrc.h"
#include "plugins-vellam/pmf/tcp/tcp_socket.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

void write_message(int fd, const std::uint8_t *data, std::size_t size) {
  PMF_FUZZ_CHECK(send(fd, data, size, MSG_NOSIGNAL) == ssize_t(size));
}

void read_stream(pmf::fuzz::Input &input) {
  int fds[2];
  PMF_FUZZ_CHECK(socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0);
  PmfElement *src =
      PMF_ELEMENT(pmf_object_ref_sink(g_object_new(PMF_TYPE_TCP_CLIENT_SRC, nullptr)));
  PmfPoll *poll = pmf_poll_new(TRUE);
  std::string written, read;
  while (!input.empty()) {
    std::size_t got = 0;
    const std::uint8_t *message = input.bytes(input.u16(), &got);
    write_message(fds[1], message, got);
    written.append(reinterpret_cast<const char *>(message), got);
    while (read.size() < written.size()) {
      PmfBuffer *buffer = nullptr;
      PMF_FUZZ_CHECK(pmf::tcp::read_buffer(src, poll, fds[0], &buffer) == PMF_FLOW_OK);
      read.append(reinterpret_cast<const char *>(PMF_BUFFER_DATA(buffer)), PMF_BUFFER_SIZE(buffer));
      pmf_buffer_unref(buffer);
    }
    PMF_FUZZ_CHECK(read == written);
  }
  close(fds[1]);
  PmfBuffer *buffer = nullptr;
  PMF_FUZZ_CHECK(pmf::tcp::read_buffer(src, poll, fds[0], &buffer) == PMF_FLOW_UNEXPECTED);
  close(fds[0]);
  pmf_poll_free(poll);
  pmf::fuzz::release_last_ref(src);
}

void read_messages(pmf::fuzz::Input &input) {
  int fds[2];
  PMF_FUZZ_CHECK(socketpair(AF_UNIX, SOCK_DGRAM, 0, fds) == 0);
  PmfElement *src =
      PMF_ELEMENT(pmf_object_ref_sink(g_object_new(PMF_TYPE_DCCP_CLIENT_SRC, nullptr)));
  PmfCaps *caps = pmf_caps_from_string("application/x-fuzz");
  bool ended = false;
  while (!ended) {
    std::size_t got = 0;
    const std::uint8_t *message = input.empty() ? nullptr : input.bytes(input.u16(), &got);
    write_message(fds[1], message, got);
    PmfBuffer *buffer = nullptr;
    const PmfFlowReturn ret = pmf::dccp::create_from(src, fds[0], caps, &buffer);
    ended = got == 0;
    if (ended) {
      PMF_FUZZ_CHECK(ret == PMF_FLOW_UNEXPECTED && buffer == nullptr);
    } else {
      PMF_FUZZ_CHECK(ret == PMF_FLOW_OK && PMF_BUFFER_SIZE(buffer) == got &&
                     std::memcmp(PMF_BUFFER_DATA(buffer), message, got) == 0 &&
                     pmf_caps_is_equal(PMF_BUFFER_CAPS(buffer), caps));
      pmf_buffer_unref(buffer);
    }
  }
  pmf_caps_unref(caps);
  close(fds[0]);
  close(fds[1]);
  pmf::fuzz::release_last_ref(src);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  pmf::fuzz::Input input(data, size);
  if (input.u8() & 1)
    read_messages(input);
  else
    read_stream(input);
  return 0;
}
