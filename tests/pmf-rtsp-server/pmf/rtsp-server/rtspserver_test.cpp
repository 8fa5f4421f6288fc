// The RTSP server on loopback, served from a main context of its own: OPTIONS, 451 for
// SET_PARAMETER and GET_PARAMETER over a real connection, 404 for a path the mapping does not
// know (also to ffprobe), and refused bytes.
#include <pmf/rtsp-server/rtsp-server.h>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "tests/support/pmf_test_program.h"

namespace pmf::rtspserver::test {
namespace {

class RtspServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    server_ = pmf_rtsp_server_new();
    pmf_rtsp_server_set_address(server_, "127.0.0.1");
    pmf_rtsp_server_set_service(server_, "0");
    PmfRTSPMediaMapping *mapping = pmf_rtsp_server_get_media_mapping(server_);
    PmfRTSPMediaFactory *factory = pmf_rtsp_media_factory_new();
    pmf_rtsp_media_factory_set_launch(factory, "( audiotestsrc ! rtppcmapay name=pay0 )");
    pmf_rtsp_media_mapping_add_factory(mapping, "/test", factory);
    g_object_unref(mapping);
    ASSERT_NE(pmf_rtsp_server_attach(server_, context_), 0u);
    port_ = pmf_rtsp_server_get_bound_port(server_);
    ASSERT_GT(port_, 0);
    thread_ = std::thread([this] { g_main_loop_run(loop_); });
  }
  void TearDown() override {
    g_main_loop_quit(loop_);
    // The loop checks for the quit at its next wake-up.
    g_main_context_wakeup(context_);
    thread_.join();
    g_object_unref(server_);
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }

  // Sends |request| on a new connection and returns what came back within two seconds, up to
  // the end of the first response's header block.
  std::string exchange(const std::string &request) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(guint16(port_));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(fd, reinterpret_cast<struct sockaddr *>(&addr), sizeof addr), 0);
    EXPECT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL), ssize_t(request.size()));
    std::string reply;
    struct pollfd pfd = {fd, POLLIN, 0};
    while (reply.find("\r\n\r\n") == std::string::npos && poll(&pfd, 1, 2000) > 0) {
      char buf[1024];
      const ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0)
        break;
      reply.append(buf, std::size_t(n));
    }
    close(fd);
    return reply;
  }

  std::string url(const char *path) const {
    return "rtsp://127.0.0.1:" + std::to_string(port_) + path;
  }

  GMainContext *context_ = nullptr;
  GMainLoop *loop_ = nullptr;
  PmfRTSPServer *server_ = nullptr;
  int port_ = 0;
  std::thread thread_;
};

TEST_F(RtspServerTest, AnswersOverARealConnection) {
  const std::string options = exchange("OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n\r\n");
  EXPECT_EQ(options.rfind("RTSP/1.0 200 OK\r\nCSeq: 1\r\n", 0), 0u) << options;
  EXPECT_NE(options.find("Public: OPTIONS, DESCRIBE, SETUP"), std::string::npos);

  for (const char *method : {"SET_PARAMETER", "GET_PARAMETER"}) {
    const std::string reply = exchange(std::string(method) + " " + url("/test") +
                                       " RTSP/1.0\r\nCSeq: 5\r\nContent-Length: 11\r\n\r\n"
                                       "volume: 10\n");
    EXPECT_EQ(reply, "RTSP/1.0 451 Parameter Not Understood\r\nCSeq: 5\r\n\r\n") << method;
  }
  EXPECT_EQ(exchange("DESCRIBE " + url("/other") + " RTSP/1.0\r\nCSeq: 2\r\n\r\n"),
            "RTSP/1.0 404 Not Found\r\nCSeq: 2\r\n\r\n");
  EXPECT_EQ(exchange("DESCRIBE " + url("/test/") + " RTSP/1.0\r\nCSeq: 3\r\n\r\n").substr(0, 22),
            "RTSP/1.0 404 Not Found");
  EXPECT_EQ(exchange("not a request\r\n\r\n").substr(0, 24), "RTSP/1.0 400 Bad Request");
}

TEST_F(RtspServerTest, FfprobeIsToldAnUnmappedPathIsNotFound) {
  const pmf::test::ProgramRun run = pmf::test::run_program(
      {PMF_TEST_FFPROBE, "-hide_banner", "-rtsp_transport", "tcp", url("/other")}, {});
  EXPECT_NE(run.exit_status, 0);
  EXPECT_NE(run.err.find("404"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace pmf::rtspserver::test
