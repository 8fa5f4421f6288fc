// Fuzz target: hostile bytes from an RTSP client, in chunks whose sizes the input gives, served
// by the server's client over a socket pair: requests of every method with any headers and
// interleaved data, answered without crash or leak until the connection ends. "/test" is
// mapped to a factory that cannot make a media, so every path is answered without streaming.

#include "tests/fuzz/fuzz_support.h"

#include <sys/socket.h>
#include <unistd.h>

#include <pmf/rtsp-server/rtsp-client-serve.h>

namespace {

// Reads and drops what the server answered so far.
void drain(int fd) {
  char buf[4096];
  while (recv(fd, buf, sizeof buf, MSG_DONTWAIT) > 0) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  int fds[2];
  PMF_FUZZ_CHECK(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0);
  GMainContext *context = g_main_context_new();
  PmfRTSPMediaMapping *mapping = pmf_rtsp_media_mapping_new();
  pmf_rtsp_media_mapping_add_factory(mapping, "/test", pmf_rtsp_media_factory_new());
  bool gone = false;
  PmfRTSPClient *client = pmf::rtspserver::client_new(mapping, fds[0], context,
                                                      [&gone](PmfRTSPClient *) { gone = true; });

  pmf::fuzz::Input input(data, size);
  while (!input.empty() && !gone) {
    std::size_t got = 0;
    const std::uint8_t *chunk = input.bytes(std::size_t(input.u8()) * 16 + 1, &got);
    if (send(fds[1], chunk, got, MSG_NOSIGNAL | MSG_DONTWAIT) != ssize_t(got))
      break;
    while (!gone && g_main_context_iteration(context, FALSE)) {
    }
    drain(fds[1]);
  }
  shutdown(fds[1], SHUT_WR);
  while (!gone)
    g_main_context_iteration(context, TRUE);
  pmf::rtspserver::client_free(client);
  close(fds[1]);
  g_object_unref(mapping);
  g_main_context_unref(context);
  return 0;
}
