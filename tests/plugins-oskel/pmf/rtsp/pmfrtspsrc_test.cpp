// rtspsrc against the project's RTSP server on loopback, serving an H.264 stream x264 (through
// ffmpeg's libx264) writes at test time through h264parse and rtph264pay: interleaved on the
// connection, over UDP (with RTCP through the media's pmfrtpbin) and with the default protocols,
// the stream's slices come out of rtph264depay; an unknown path gives a 404 error and a server
// asking for a login a 401 error.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <pmf/rtsp-server/rtsp-server.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <thread>

#include "plugins-oskel/pmf/rtp/h264_rtp.h"
#include "tests/support/pmf_test_bound.h"
#include "tests/support/pmf_test_capture.h"
#include "tests/support/pmf_test_program.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::rtsp::test {
namespace {

using pmf::rtp::Bytes;

// The slices of a byte stream: the picture data, whatever parameter sets and SEI h264parse
// repeats or drops on the server's side.
std::vector<Bytes> slices(const Bytes &stream) {
  std::vector<Bytes> out;
  for (pmf::rtp::NalUnit u : pmf::rtp::split_annexb(stream))
    if (pmf::rtp::nal_type(u) >= 1 && pmf::rtp::nal_type(u) <= 5)
      out.emplace_back(u.begin(), u.end());
  return out;
}

class RtspSrcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string file = dir_.path("source.h264");
    const pmf::test::ProgramRun run = pmf::test::run_program(
        {PMF_TEST_FFMPEG, "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
         "testsrc=size=160x120:rate=25:duration=1", "-c:v", "libx264", "-g", "5", "-pix_fmt",
         "yuv420p", "-f", "h264", "-y", file},
        {});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    std::ifstream in(file, std::ios::binary);
    units_ = slices(Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    ASSERT_GE(units_.size(), 25u);
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    server_ = pmf_rtsp_server_new();
    pmf_rtsp_server_set_address(server_, "127.0.0.1");
    pmf_rtsp_server_set_service(server_, "0");
    PmfRTSPMediaMapping *mapping = pmf_rtsp_server_get_media_mapping(server_);
    PmfRTSPMediaFactory *factory = pmf_rtsp_media_factory_new();
    const std::string launch =
        "( filesrc location=\"" + file + "\" ! h264parse ! rtph264pay pt=96 name=pay0 )";
    pmf_rtsp_media_factory_set_launch(factory, launch.c_str());
    pmf_rtsp_media_mapping_add_factory(mapping, "/test", factory);
    g_object_unref(mapping);
    ASSERT_NE(pmf_rtsp_server_attach(server_, context_), 0u);
    port_ = pmf_rtsp_server_get_bound_port(server_);
    thread_ = std::thread([this] { g_main_loop_run(loop_); });
  }
  void TearDown() override {
    if (thread_.joinable()) {
      g_main_loop_quit(loop_);
      g_main_context_wakeup(context_);
      thread_.join();
    }
    if (server_)
      g_object_unref(server_);
    if (loop_)
      g_main_loop_unref(loop_);
    if (context_)
      g_main_context_unref(context_);
  }

  std::string url(const char *path) const {
    return "rtsp://127.0.0.1:" + std::to_string(port_) + path;
  }

  // Plays rtspsrc with |properties| into rtph264depay until the source's units came.
  void expect_stream(const std::string &properties) {
    // The jitter buffer lets go of a packet that comes later than its latency; a loaded
    // machine holds up the receiving threads, so the latency grows as the test's bounds do
    // (up to four seconds, far more than a held-up thread needs: every packet waits it out).
    const gint64 latency_ms = std::min<gint64>(pmf::test::bound_us(200 * 1000) / 1000, 4000);
    pmf::test::CapturePipeline pipeline("rtspsrc name=src location=" + url("/test") +
                                        " latency=" + std::to_string(latency_ms) + " " +
                                        properties + " ! rtph264depay");
    ASSERT_NE(pmf_element_set_state(pipeline.pipeline(), PMF_STATE_PLAYING),
              PMF_STATE_CHANGE_FAILURE);
    std::vector<Bytes> got;
    const gint64 end = g_get_monotonic_time() + pmf::test::bound_us(10 * G_USEC_PER_SEC);
    while (got.size() < units_.size() && g_get_monotonic_time() < end) {
      got.clear();
      for (const auto &b : pipeline.buffers()) {
        const auto units = slices(
            Bytes(PMF_BUFFER_DATA(b.get()), PMF_BUFFER_DATA(b.get()) + PMF_BUFFER_SIZE(b.get())));
        got.insert(got.end(), units.begin(), units.end());
      }
      if (got.size() < units_.size())
        g_usleep(10000);
    }
    EXPECT_EQ(got, units_);
  }

  pmf::test::TempDir dir_;
  std::vector<Bytes> units_;
  GMainContext *context_ = nullptr;
  GMainLoop *loop_ = nullptr;
  PmfRTSPServer *server_ = nullptr;
  int port_ = 0;
  std::thread thread_;
};

TEST_F(RtspSrcTest, ReceivesTheStreamInterleaved) {
  expect_stream("protocols=tcp");
}

TEST_F(RtspSrcTest, ReceivesTheStreamOverUdp) {
  expect_stream("protocols=udp-unicast");
}

TEST_F(RtspSrcTest, DefaultProtocolsReceiveTheStream) {
  expect_stream("");
}

TEST_F(RtspSrcTest, UnknownPathIsNotFound) {
  pmf::test::CapturePipeline pipeline("rtspsrc location=" + url("/other") + " ! rtph264depay");
  EXPECT_NE(pipeline.play_to_end().find("404"), std::string::npos);
}

TEST(RtspSrcLoginTest, ServerAskingForALoginIsUnauthorized) {
  // A server that answers everything with 401.
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  socklen_t len = sizeof addr;
  getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len);
  std::thread server([listener] {
    const int fd = accept(listener, nullptr, nullptr);
    if (fd < 0)
      return;
    char request[4096];
    if (recv(fd, request, sizeof request, 0) > 0) {
      const std::string reply =
          "RTSP/1.0 401 Unauthorized\r\nCSeq: 1\r\nWWW-Authenticate: Basic realm=\"test\"\r\n\r\n";
      send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
    }
    g_usleep(500000);
    close(fd);
  });
  pmf::test::CapturePipeline pipeline(
      "rtspsrc location=rtsp://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) +
      "/test ! rtph264depay");
  EXPECT_NE(pipeline.play_to_end().find("401"), std::string::npos);
  server.join();
  close(listener);
}

}  // namespace
}  // namespace pmf::rtsp::test
