// The RTSP server examples on loopback: the file server streams an MP4 of ffmpeg's (H.264 and
// AAC, its name with spaces and " ! ") at "/test" for ffprobe and answers 404 elsewhere; the
// stop demo ends by itself after two seconds, or at once with -1 when its port is taken.

#include "tests/support/pmf_test_bound.h"
#include "tests/support/pmf_test_net.h"
#include "tests/support/pmf_test_program.h"
#include "tests/support/pmf_test_tempdir.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <string>

namespace {

using pmf::test::ProgramRun;
using pmf::test::RunningProgram;

std::string example(const std::string &name) {
  return std::string(PMF_EXAMPLES_DIR) + "/" + name;
}

std::string program(const char *name) {
  gchar *path = g_find_program_in_path(name);
  std::string result = path ? path : name;
  g_free(path);
  return result;
}

// One processor this test may run on, for taskset.
std::string one_processor() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &set))
        return std::to_string(cpu);
    }
  }
  return "0";
}

// Holds TCP port |port| on every address while alive.
class PortHolder {
 public:
  explicit PortHolder(int port) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    bound_ =
        bind(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 && listen(fd_, 1) == 0;
  }
  ~PortHolder() { close(fd_); }
  bool bound() const { return bound_; }

 private:
  int fd_;
  bool bound_ = false;
};

TEST(RtspServerStopDemo, EndsAfterTwoSecondsOrAtOnceWithThePortTaken) {
  const gint64 start = g_get_monotonic_time();
  const ProgramRun run = pmf::test::run_program({example("rtsp-server-stop-demo")}, {});
  const gint64 took = g_get_monotonic_time() - start;
  EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
  // A timeout in whole seconds fires on the second boundary GLib chooses for the process, so
  // its first firing may come up to a second early.
  EXPECT_GE(took, 1 * G_USEC_PER_SEC);
  EXPECT_LT(took, pmf::test::bound_us(10 * G_USEC_PER_SEC));

  PortHolder holder(8554);
  ASSERT_TRUE(holder.bound());
  const ProgramRun taken = pmf::test::run_program({example("rtsp-server-stop-demo")}, {});
  EXPECT_EQ(taken.exit_status, 255);
  EXPECT_EQ(taken.out, "failed to attach the server\n");
}

TEST(RtspFileServerDemo, ServesTheFilesStreamsAtTestOnly) {
  pmf::test::TempDir dir;
  const std::string file = dir.path("my clip ! two.mp4");
  const ProgramRun made = pmf::test::run_program({program("ffmpeg"),
                                                  "-v",
                                                  "error",
                                                  "-f",
                                                  "lavfi",
                                                  "-i",
                                                  "testsrc=size=320x240:rate=25",
                                                  "-f",
                                                  "lavfi",
                                                  "-i",
                                                  "sine=frequency=440:sample_rate=44100",
                                                  "-t",
                                                  "3",
                                                  "-c:v",
                                                  "libx264",
                                                  "-pix_fmt",
                                                  "yuv420p",
                                                  "-c:a",
                                                  "aac",
                                                  "-movflags",
                                                  "+faststart",
                                                  file},
                                                 {});
  ASSERT_EQ(made.exit_status, 0) << made.err;

  // On a single processor, the first stream's buffer reaches the server's sink before the
  // second stream has its caps: the first answer must still describe both.
  RunningProgram server(
      {program("taskset"), "-c", one_processor(), example("rtsp-file-server-demo"), file}, {});
  ASSERT_TRUE(server.started());
  ASSERT_TRUE(pmf::test::wait_for_tcp(8554)) << "the server does not listen";
  const ProgramRun probe =
      pmf::test::run_program({program("ffprobe"), "-v", "error", "-rtsp_transport", "tcp",
                              "-show_entries", "stream=codec_name,width,height,sample_rate", "-of",
                              "csv=p=0", "rtsp://127.0.0.1:8554/test"},
                             {});
  EXPECT_EQ(probe.exit_status, 0) << probe.err;
  EXPECT_EQ(probe.out, "h264,320,240\naac,44100\n");
  const ProgramRun other = pmf::test::run_program(
      {program("ffprobe"), "-v", "error", "-rtsp_transport", "tcp", "rtsp://127.0.0.1:8554/other"},
      {});
  EXPECT_NE(other.exit_status, 0);
  EXPECT_NE(other.err.find("404 Not Found"), std::string::npos) << other.err;
  server.send_signal(SIGINT);
  server.finish(10 * G_USEC_PER_SEC);
}

TEST(RtspFileServerDemo, WithoutAFileItSaysHowToUseIt) {
  const ProgramRun run = pmf::test::run_program({example("rtsp-file-server-demo")}, {});
  EXPECT_EQ(run.exit_status, 255);
  EXPECT_NE(run.err.find("usage: "), std::string::npos) << run.err;
}

}  // namespace
