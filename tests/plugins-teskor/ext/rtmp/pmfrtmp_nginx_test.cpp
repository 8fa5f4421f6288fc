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

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/pmf_test_bound.h"
#include "tests/support/pmf_test_capture.h"
#include "tests/support/pmf_test_net.h"
#include "tests/support/pmf_test_program.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::rtmp::test {
namespace {

// nginx in the foreground on a free loopback port with three RTMP applications: "live";
// "rec", which also records each stream published to it as <stream>.flv in |dir|; and "vod",
// which plays the files of |dir|.
class Nginx {
 public:
  explicit Nginx(const pmf::test::TempDir &dir)
      : port_(pmf::test::free_tcp_port()),
        config_(dir.write_file("nginx.conf",
                               "load_module " PMF_TEST_NGINX_RTMP_MODULE
                               ";\ndaemon off;\nmaster_process off;\n"
                               "pid " +
                                   dir.path("nginx.pid") + ";\nerror_log " + dir.path("error.log") +
                                   ";\nevents { worker_connections 64; }\n"
                                   "rtmp { server { listen 127.0.0.1:" +
                                   std::to_string(port_) +
                                   "; application live { live on; record off; }\n"
                                   "application vod { play " +
                                   dir.path("") +
                                   "; }\n"
                                   "application rec { live on; record all; record_path " +
                                   dir.path("") + "; } } }\n")),
        nginx_({PMF_TEST_NGINX, "-p", dir.path(""), "-c", config_}, {}) {
    up_ = pmf::test::wait_for_tcp(port_);
  }
  ~Nginx() { stop(); }
  void stop() {
    if (!stopped_) {
      nginx_.send_signal(SIGTERM);
      nginx_.finish(5 * G_USEC_PER_SEC);
      stopped_ = true;
    }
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
  bool stopped_ = false;
};

// ffprobe's packets of |file| (of its streams of |kind|, "v" or "a", when given): stream,
// size and hash of each, one a line.
std::string packets_of(const std::string &file, const char *kind = nullptr) {
  std::vector<std::string> argv = {PMF_TEST_FFPROBE, "-v", "error"};
  if (kind) {
    argv.push_back("-select_streams");
    argv.push_back(kind);
  }
  const char *entries = kind ? "packet=size,data_hash" : "packet=stream_index,size,data_hash";
  for (const char *arg :
       {"-show_packets", "-show_data_hash", "MD5", "-show_entries", entries, "-of", "csv"})
    argv.push_back(arg);
  argv.push_back(file);
  const pmf::test::ProgramRun run = pmf::test::run_program(argv, {});
  return run.exit_status == 0 ? run.out : "ffprobe failed: " + run.err;
}

// Two seconds of test picture and tone as FLV; |extra| goes before the output.
std::string make_flv(const pmf::test::TempDir &dir, const std::vector<std::string> &extra = {}) {
  const std::string flv = dir.path("source.flv");
  std::vector<std::string> argv = {PMF_TEST_FFMPEG,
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
                                   "flv"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  argv.push_back("-y");
  argv.push_back(flv);
  const pmf::test::ProgramRun run = pmf::test::run_program(argv, {});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  return flv;
}

// Whether some socket listens on TCP |port| (from /proc/net/tcp), without connecting to it.
bool tcp_listening(int port) {
  for (int i = 0; i < pmf::test::bound_count(500); ++i) {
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
  const int port = pmf::test::free_tcp_port();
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
  // A live stream does not seek.
  EXPECT_FALSE(pipeline.seek(0, PMF_CLOCK_TIME_NONE));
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
  ASSERT_NE(pmf_element_set_state(player.pipeline(), PMF_STATE_PLAYING), PMF_STATE_CHANGE_FAILURE);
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
  for (int i = 0; i < pmf::test::bound_count(50) && packets_of(recorded) != expected; ++i)
    g_usleep(100000);
  g_usleep(G_USEC_PER_SEC / 2);
  pmf_element_set_state(player.pipeline(), PMF_STATE_NULL);
  EXPECT_EQ(packets_of(recorded), expected);
  EXPECT_EQ(packets_of(played), expected);
}

TEST(RtmpNginx, RecordedStreamAnswersItsDurationAndSeeksInTime) {
  pmf::test::TempDir dir;
  // A key frame every half second, indexed for the server's seeks.
  const std::string flv = make_flv(dir, {"-g", "5", "-flvflags", "add_keyframe_index"});
  Nginx nginx(dir);
  ASSERT_TRUE(nginx.up());
  pmf::test::CapturePipeline pipeline("rtmpsrc name=src location=\"" +
                                      nginx.url("source.flv", "vod") + "\"");
  ASSERT_TRUE(pipeline.preroll());
  PmfFormat format = PMF_FORMAT_TIME;
  gint64 duration = -1;
  ASSERT_TRUE(pmf_element_query_duration(pipeline.element("src"), &format, &duration));
  EXPECT_NEAR(double(duration) / PMF_SECOND, 2.0, 0.1);

  ASSERT_TRUE(pipeline.seek(800 * PMF_MSECOND, PMF_CLOCK_TIME_NONE));
  ASSERT_TRUE(pipeline.preroll());
  EXPECT_EQ(pipeline.play_to_end(), "");
  const auto buffers = pipeline.buffers();
  ASSERT_FALSE(buffers.empty());
  EXPECT_TRUE(PMF_BUFFER_FLAG_IS_SET(buffers[0].get(), PMF_BUFFER_FLAG_DISCONT));
  // The stream played again from a key frame near 0.8 s (nginx takes the next one): an FLV
  // of its own, whose packets of each kind are the source's last ones.
  EXPECT_EQ(pipeline.bytes().rfind("FLV", 0), 0u);
  const std::string played = dir.write_file("played.flv", pipeline.bytes());
  for (const char *kind : {"v", "a"}) {
    SCOPED_TRACE(kind);
    const std::vector<std::string> all = pmf::test::lines_of(packets_of(flv, kind));
    const std::vector<std::string> tail = pmf::test::lines_of(packets_of(played, kind));
    ASSERT_LE(tail.size(), all.size());
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), all.end() - std::ptrdiff_t(tail.size())))
        << packets_of(played, kind);
    if (std::string(kind) == "v") {
      // 20 frames, a key frame every 5: it went on from frame 5 or 10.
      EXPECT_TRUE(tail.size() == 15 || tail.size() == 10) << tail.size();
    }
  }

  // A seek once the server has gone cannot play the stream again: an error, no crash.
  nginx.stop();
  pmf_element_set_state(pipeline.pipeline(), PMF_STATE_PAUSED);
  EXPECT_FALSE(pipeline.seek(0, PMF_CLOCK_TIME_NONE));
  EXPECT_EQ(pipeline.play_to_end().rfind("Could not connect to the RTMP stream", 0), 0u);
}

TEST(RtmpNginx, UnreachableServerIsAnError) {
  pmf::test::LaunchPipeline pipeline(
      "rtmpsrc location=rtmp://127.0.0.1:" + std::to_string(pmf::test::free_tcp_port()) +
      "/live/x ! fakesink");
  EXPECT_EQ(pmf_element_set_state(pipeline.pipeline(), PMF_STATE_PLAYING),
            PMF_STATE_CHANGE_FAILURE);
}

}  // namespace
}  // namespace pmf::rtmp::test
