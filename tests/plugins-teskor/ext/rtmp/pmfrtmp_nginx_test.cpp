// rtmpsink and rtmpsrc on loopback: what rtmpsink publishes to ffmpeg listening as a server
// arrives with the same packets, what ffmpeg publishes to nginx's RTMP module (started with a
// configuration of the test's own) rtmpsrc plays with the same packets (ffprobe's sizes and
// hashes), and what rtmpsink publishes to nginx, nginx records and rtmpsrc plays back whole.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "tests/support/pmf_test_launch.h"
#include "tests/support/pmf_test_program.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::rtmp::test {
namespace {

int free_tcp_port() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
  getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

bool wait_for_tcp(int port) {
  for (int i = 0; i < 500; ++i) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(guint16(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool up = connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    close(fd);
    if (up)
      return true;
    g_usleep(10000);
  }
  return false;
}

// nginx in the foreground on a free loopback port with two RTMP applications: "live", and
// "rec", which also records each stream published to it as <stream>.flv in |dir|.
class Nginx {
 public:
  explicit Nginx(const pmf::test::TempDir &dir)
      : port_(free_tcp_port()),
        config_(dir.write_file(
            "nginx.conf",
            "load_module " PMF_TEST_NGINX_RTMP_MODULE ";\ndaemon off;\nmaster_process off;\n"
            "pid " +
                dir.path("nginx.pid") + ";\nerror_log " + dir.path("error.log") +
                ";\nevents { worker_connections 64; }\n"
                "rtmp { server { listen 127.0.0.1:" +
                std::to_string(port_) +
                "; application live { live on; record off; }\n"
                "application rec { live on; record all; record_path " +
                dir.path("") + "; } } }\n")),
        nginx_({PMF_TEST_NGINX, "-p", dir.path(""), "-c", config_}, {}) {
    up_ = wait_for_tcp(port_);
  }
  ~Nginx() {
    nginx_.send_signal(SIGTERM);
    nginx_.finish(5 * G_USEC_PER_SEC);
  }
  bool up() const { return up_; }
  std::string url(const std::string &stream, const std::string &application = "live") const {
    return "rtmp://127.0.0.1:" + std::to_string(port_) + "/" + application + "/" + stream;
  }

 private:
  int port_;
  std::string config_;
  pmf::test::RunningProgram nginx_;
  bool up_ = false;
};

// ffprobe's packets of |file|: stream, size and hash of each, one a line.
std::string packets_of(const std::string &file) {
  const pmf::test::ProgramRun run = pmf::test::run_program(
      {PMF_TEST_FFPROBE, "-v", "error", "-show_packets", "-show_data_hash", "MD5", "-show_entries",
       "packet=stream_index,size,data_hash", "-of", "csv", file},
      {});
  return run.exit_status == 0 ? run.out : "ffprobe failed: " + run.err;
}

// Two seconds of test picture and tone as FLV.
std::string make_flv(const pmf::test::TempDir &dir) {
  const std::string flv = dir.path("source.flv");
  const pmf::test::ProgramRun run =
      pmf::test::run_program({PMF_TEST_FFMPEG,
                              "-hide_banner",
                              "-loglevel",
                              "error",
                              "-f",
                              "lavfi",
                              "-i",
                              "testsrc=duration=2:size=160x120:rate=10",
                              "-f",
                              "lavfi",
                              "-i",
                              "sine=duration=2:sample_rate=22050",
                              "-c:v",
                              "flv1",
                              "-c:a",
                              "mp3",
                              "-f",
                              "flv",
                              "-y",
                              flv},
                             {});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  return flv;
}

// Whether some socket listens on TCP |port| (from /proc/net/tcp), without connecting to it.
bool tcp_listening(int port) {
  for (int i = 0; i < 500; ++i) {
    std::ifstream in("/proc/net/tcp");
    std::string line;
    while (std::getline(in, line)) {
      unsigned local_port = 0, state = 0;
      if (std::sscanf(line.c_str(), " %*d: %*x:%x %*x:%*x %x", &local_port, &state) == 2 &&
          int(local_port) == port && state == 0x0A)
        return true;
    }
    g_usleep(10000);
  }
  return false;
}

TEST(RtmpFfmpeg, WhatRtmpsinkPublishesAListeningFfmpegGetsWhole) {
  pmf::test::TempDir dir;
  const std::string flv = make_flv(dir);
  const std::string received = dir.path("received.flv");
  const int port = free_tcp_port();
  const std::string url = "rtmp://127.0.0.1:" + std::to_string(port) + "/live/s1";
  pmf::test::RunningProgram receiver(
      {PMF_TEST_FFMPEG, "-hide_banner", "-loglevel", "error", "-listen", "1", "-i", url, "-c",
       "copy", "-f", "flv", "-y", received},
      {});
  ASSERT_TRUE(tcp_listening(port));
  // Buffers cut across tags: the sink puts each tag together.
  pmf::test::LaunchPipeline pipeline("filesrc location=\"" + flv +
                                     "\" blocksize=777 ! video/x-flv ! rtmpsink location=\"" + url +
                                     "\"");
  EXPECT_EQ(pipeline.play_to_end(), "");
  pmf_element_set_state(pipeline.pipeline(), PMF_STATE_NULL);
  const pmf::test::ProgramRun run = receiver.finish(20 * G_USEC_PER_SEC);
  EXPECT_EQ(packets_of(received), packets_of(flv)) << run.err;
}

TEST(RtmpNginx, RtmpsrcPlaysWhatFfmpegPublishes) {
  pmf::test::TempDir dir;
  const std::string flv = make_flv(dir);
  Nginx nginx(dir);
  ASSERT_TRUE(nginx.up());
  const std::string received = dir.path("received.flv");
  pmf::test::LaunchPipeline pipeline("rtmpsrc location=\"" + nginx.url("s2") +
                                     " live=1\" ! filesink location=\"" + received + "\"");
  ASSERT_NE(pmf_element_set_state(pipeline.pipeline(), PMF_STATE_PLAYING),
            PMF_STATE_CHANGE_FAILURE);
  g_usleep(G_USEC_PER_SEC);
  const pmf::test::ProgramRun run =
      pmf::test::run_program({PMF_TEST_FFMPEG, "-hide_banner", "-loglevel", "error", "-re", "-i",
                              flv, "-c", "copy", "-f", "flv", nginx.url("s2")},
                             {});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  g_usleep(2 * G_USEC_PER_SEC);
  pmf_element_set_state(pipeline.pipeline(), PMF_STATE_NULL);
  EXPECT_EQ(packets_of(received), packets_of(flv));
}

TEST(RtmpNginx, WhatRtmpsinkPublishesNginxRecordsAndRtmpsrcPlaysBack) {
  pmf::test::TempDir dir;
  const std::string flv = make_flv(dir);
  Nginx nginx(dir);
  ASSERT_TRUE(nginx.up());
  // The player subscribes first: a live application keeps nothing for late players.
  const std::string played = dir.path("played.flv");
  pmf::test::LaunchPipeline player("rtmpsrc location=\"" + nginx.url("s3", "rec") +
                                   " live=1\" ! filesink location=\"" + played + "\"");
  ASSERT_NE(pmf_element_set_state(player.pipeline(), PMF_STATE_PLAYING),
            PMF_STATE_CHANGE_FAILURE);
  g_usleep(G_USEC_PER_SEC / 2);
  {
    pmf::test::LaunchPipeline publisher("filesrc location=\"" + flv +
                                        "\" blocksize=1000 ! video/x-flv ! rtmpsink location=\"" +
                                        nginx.url("s3", "rec") + "\"");
    EXPECT_EQ(publisher.play_to_end(), "");
    // Closing the connection ends the publication and the recording.
    pmf_element_set_state(publisher.pipeline(), PMF_STATE_NULL);
  }
  // nginx relays to the player as it records; the player's file is whole once it stops.
  const std::string expected = packets_of(flv);
  const std::string recorded = dir.path("s3.flv");
  for (int i = 0; i < 50 && packets_of(recorded) != expected; ++i)
    g_usleep(100000);
  g_usleep(G_USEC_PER_SEC / 2);
  pmf_element_set_state(player.pipeline(), PMF_STATE_NULL);
  EXPECT_EQ(packets_of(recorded), expected);
  EXPECT_EQ(packets_of(played), expected);
}

TEST(RtmpNginx, UnreachableServerIsAnError) {
  pmf::test::LaunchPipeline pipeline("rtmpsrc location=rtmp://127.0.0.1:" +
                                     std::to_string(free_tcp_port()) + "/live/x ! fakesink");
  EXPECT_EQ(pmf_element_set_state(pipeline.pipeline(), PMF_STATE_PLAYING),
            PMF_STATE_CHANGE_FAILURE);
}

}  // namespace
}  // namespace pmf::rtmp::test
