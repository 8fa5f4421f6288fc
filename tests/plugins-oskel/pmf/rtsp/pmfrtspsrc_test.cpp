// rtspsrc against the project's RTSP server on loopback, serving an H.264 stream x264 (through
// ffmpeg's libx264) writes at test time through h264parse and rtph264pay: interleaved on the
// connection, over UDP (with RTCP through the media's pmfrtpbin) and with the default protocols,
// the stream's slices come out of rtph264depay; over UDP, a server's BYE that overtakes the
// stream's last packet cuts nothing off, and the stream ends; an unknown path gives a 404 error
// and a server asking for a login a 401 error.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <pmf/rtsp-server/rtsp-server.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "plugins-oskel/pmf/rtp/h264_rtp.h"
#include "tests/support/pmf_test_bound.h"
#include "tests/support/pmf_test_capture.h"
#include "tests/support/pmf_test_net.h"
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
    EXPECT_EQ(got.size(), units_.size());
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

// The value of |header| in an RTSP request ("" without one).
std::string header_value(const std::string &request, const std::string &header) {
  const std::size_t at = request.find("\r\n" + header + ": ");
  if (at == std::string::npos)
    return "";
  const std::size_t start = at + header.size() + 4;
  return request.substr(start, request.find("\r\n", start) - start);
}

// An RTP packet of payload type 96 carrying one H.264 slice, the last of its picture.
Bytes rtp_packet(guint16 seq, const Bytes &unit) {
  const guint32 timestamp = guint32(seq) * 3600;
  Bytes packet = {0x80,
                  0x80 | 96,
                  guint8(seq >> 8),
                  guint8(seq),
                  guint8(timestamp >> 24),
                  guint8(timestamp >> 16),
                  guint8(timestamp >> 8),
                  guint8(timestamp),
                  0x12,
                  0x34,
                  0x56,
                  0x78};
  packet.insert(packet.end(), unit.begin(), unit.end());
  return packet;
}

// A server of one H.264 stream over UDP whose BYE overtakes the stream's last packet, as
// when that packet is held up on the way: every packet but the last, the BYE, then, once the
// client has handled the BYE (bye_handled), the last packet.
class OvertakingByeServer {
 public:
  explicit OvertakingByeServer(std::vector<Bytes> units) : units_(std::move(units)) {
    listener_ = pmf::test::loopback_listener(&port_);
    EXPECT_GE(listener_, 0);
    udp_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    thread_ = std::thread([this] { serve(); });
  }
  ~OvertakingByeServer() {
    shutdown(listener_, SHUT_RDWR);
    thread_.join();
    close(listener_);
    close(udp_);
  }
  int port() const { return port_; }
  // Any thread: the client has handled the BYE; the last packet may go.
  void bye_handled() {
    std::lock_guard<std::mutex> lock(mutex_);
    bye_handled_ = true;
    handled_.notify_all();
  }

 private:
  void serve() {
    const int fd = accept(listener_, nullptr, nullptr);
    if (fd < 0)
      return;
    int client_port = 0;
    std::string input;
    char chunk[4096];
    for (ssize_t n; (n = recv(fd, chunk, sizeof chunk, 0)) > 0;) {
      input.append(chunk, std::size_t(n));
      for (std::size_t end; (end = input.find("\r\n\r\n")) != std::string::npos;) {
        const std::string request = input.substr(0, end + 2);
        input.erase(0, end + 4);
        std::string reply = "RTSP/1.0 200 OK\r\nCSeq: " + header_value(request, "CSeq") +
                            "\r\nSession: 1;timeout=60\r\n";
        if (request.starts_with("DESCRIBE")) {
          const std::string sdp =
              "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=test\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
              "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:stream=0\r\n";
          reply +=
              "Content-Type: application/sdp\r\nContent-Length: " + std::to_string(sdp.size()) +
              "\r\n\r\n" + sdp;
        } else if (request.starts_with("SETUP")) {
          const std::string transport = header_value(request, "Transport");
          const std::size_t at = transport.find("client_port=");
          client_port = at == std::string::npos ? 0 : std::atoi(transport.c_str() + at + 12);
          reply += "Transport: RTP/AVP;unicast;client_port=" + std::to_string(client_port) + "-" +
                   std::to_string(client_port + 1) + "\r\n\r\n";
        } else {
          reply += "\r\n";
        }
        send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
        if (request.starts_with("PLAY"))
          stream(client_port);
      }
    }
    close(fd);
  }
  void stream(int client_port) {
    auto send_to = [this](const Bytes &packet, int port) {
      const sockaddr_in to = pmf::test::loopback_address(port);
      sendto(udp_, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr *>(&to),
             sizeof to);
    };
    for (std::size_t i = 0; i + 1 < units_.size(); ++i)
      send_to(rtp_packet(guint16(i), units_[i]), client_port);
    // An empty receiver report and a BYE, from the stream's SSRC.
    send_to({0x80, 201, 0, 1, 0x12, 0x34, 0x56, 0x78, 0x81, 203, 0, 1, 0x12, 0x34, 0x56, 0x78},
            client_port + 1);
    // The last packet, held up on the way until the client has handled the BYE.
    {
      std::unique_lock<std::mutex> lock(mutex_);
      EXPECT_TRUE(handled_.wait_for(
          lock, std::chrono::microseconds(pmf::test::bound_us(10 * G_USEC_PER_SEC)),
          [this] { return bye_handled_; }))
          << "the client never handled the BYE";
    }
    send_to(rtp_packet(guint16(units_.size() - 1), units_.back()), client_port);
  }

  std::vector<Bytes> units_;
  int listener_ = -1;
  int udp_ = -1;
  int port_ = 0;
  std::mutex mutex_;
  std::condition_variable handled_;
  bool bye_handled_ = false;  // guarded by |mutex_|
  std::thread thread_;
};

// The inner RTP bin's handler of a BYE, connected after rtspsrc's own (which the element
// connects before it adds the bin): rtspsrc has handled the BYE when it runs.
void on_bye(PmfElement *, guint, guint, gpointer server) {
  static_cast<OvertakingByeServer *>(server)->bye_handled();
}

void on_element_added(PmfBin *, PmfElement *element, gpointer server) {
  if (g_str_equal(G_OBJECT_TYPE_NAME(element), "PmfRtpBin"))
    g_signal_connect(element, "on-bye-ssrc", G_CALLBACK(on_bye), server);
}

TEST(RtspSrcByeTest, PacketsOvertakenByTheByeStillCome) {
  std::vector<Bytes> units;
  for (guint8 i = 0; i < 10; ++i)
    units.push_back({0x41, 0x9a, guint8(0x10 + i), 0x55, 0x66});
  OvertakingByeServer server(units);
  pmf::test::CapturePipeline pipeline(
      "rtspsrc name=src location=rtsp://127.0.0.1:" + std::to_string(server.port()) +
      "/test protocols=udp-unicast latency=2000 ! rtph264depay");
  g_signal_connect(pipeline.element("src"), "element-added", G_CALLBACK(on_element_added), &server);
  ASSERT_EQ(pipeline.play_to_end(), "");
  std::vector<Bytes> got;
  for (const auto &b : pipeline.buffers()) {
    const auto found = slices(
        Bytes(PMF_BUFFER_DATA(b.get()), PMF_BUFFER_DATA(b.get()) + PMF_BUFFER_SIZE(b.get())));
    got.insert(got.end(), found.begin(), found.end());
  }
  EXPECT_EQ(got, units);
}

TEST(RtspSrcLoginTest, ServerAskingForALoginIsUnauthorized) {
  // A server that answers everything with 401.
  int port = 0;
  const int listener = pmf::test::loopback_listener(&port);
  ASSERT_GE(listener, 0);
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
  pmf::test::CapturePipeline pipeline("rtspsrc location=rtsp://127.0.0.1:" + std::to_string(port) +
                                      "/test ! rtph264depay");
  EXPECT_NE(pipeline.play_to_end().find("401"), std::string::npos);
  server.join();
  close(listener);
}

}  // namespace
}  // namespace pmf::rtsp::test
