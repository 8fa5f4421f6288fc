// The motion-cells test run as a user runs it: on the simulated camera, the test pattern and a
// network camera served by rtsp-file-server-demo on loopback, its window on Xvfb through the
// libXv stand-in, its commands typed on standard input while the video plays.

#include "tests/examples/example_runs.h"
#include "tests/examples/simulated_camera.h"
#include "tests/support/pmf_test_net.h"
#include "tests/support/pmf_test_xvfb.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

namespace {

using pmf::test::example;
using pmf::test::ProgramRun;
using pmf::test::RunningProgram;

const char kProgram[] = "pmfmotioncells_dynamic_test";

std::string usage() {
  return "Usage: " + example(kProgram) + " test or rtsp <rtsp url of the camera>\n";
}

// The program with |args|, its standard input a pipe the test writes commands into.
class TypedRun {
 public:
  TypedRun(const std::vector<std::string> &args, const pmf::test::EnvChanges &env)
      : fifo_(dir_.path("commands")) {
    EXPECT_EQ(mkfifo(fifo_.c_str(), 0600), 0);
    std::vector<std::string> argv{"/bin/sh", "-c", "exec \"$0\" \"$@\" < \"$FIFO\"",
                                  example(kProgram)};
    argv.insert(argv.end(), args.begin(), args.end());
    pmf::test::EnvChanges with_fifo = env;
    with_fifo["FIFO"] = fifo_;
    program_ = std::make_unique<RunningProgram>(argv, with_fifo);
    // Blocks until the shell opens the other end.
    fd_ = open(fifo_.c_str(), O_WRONLY | O_CLOEXEC);
    EXPECT_GE(fd_, 0);
  }
  ~TypedRun() {
    if (fd_ >= 0)
      close(fd_);
  }
  RunningProgram &program() { return *program_; }
  void type(const std::string &text) {
    ASSERT_EQ(write(fd_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // Closes standard input and waits for the end.
  ProgramRun finish() {
    close(fd_);
    fd_ = -1;
    return program_->finish(30 * G_USEC_PER_SEC);
  }

 private:
  pmf::test::TempDir dir_;
  std::string fifo_;
  std::unique_ptr<RunningProgram> program_;
  int fd_ = -1;
};

// Xvfb with the libXv stand-in's image adaptor, recording what the window is given.
class XvDisplay {
 public:
  bool running() const { return xvfb_.running(); }
  pmf::test::EnvChanges env() const {
    return {{"DISPLAY", xvfb_.display()},
            {"LD_PRELOAD", PMF_XVSTANDIN_LIBRARY},
            {"ASAN_OPTIONS", "verify_asan_link_order=0"},
            {"PMF_XVSTANDIN_ADAPTORS", "Xvfb image:80:YUY2,I420"},
            {"PMF_XVSTANDIN_RECORD", shown()}};
  }
  std::string shown() const { return dir_.path("shown.raw"); }
  // Waits up to |seconds| for a whole 320 × 240 picture to be shown.
  bool wait_for_picture(int seconds) const {
    for (int i = 0; i < seconds * 10; ++i) {
      struct stat st {};
      if (stat(shown().c_str(), &st) == 0 && st.st_size >= 320 * 240 * 3 / 2)
        return true;
      g_usleep(G_USEC_PER_SEC / 10);
    }
    return false;
  }

 private:
  pmf::test::Xvfb xvfb_;
  pmf::test::TempDir dir_;
};

// Runs the program with |args| until its table is printed and (with |picture|) the window shows
// a picture, then types "gridx 12" and "q".
ProgramRun run_and_type(const std::vector<std::string> &args, pmf::test::EnvChanges env,
                        const XvDisplay &display, bool picture) {
  for (const auto &[key, value] : display.env()) {
    if (key == "LD_PRELOAD" && env.count(key))
      env[key] += ":" + value;
    else
      env[key] = value;
  }
  TypedRun run(args, env);
  EXPECT_TRUE(run.program().wait_for_output("Quit with 'q' \n", 30 * G_USEC_PER_SEC))
      << run.program().output();
  if (picture)
    EXPECT_TRUE(display.wait_for_picture(30)) << "no picture was shown";
  run.type("gridx 12\nq\n");
  return run.finish();
}

void expect_table_and_command(const ProgramRun &run) {
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.err.rfind(usage(), 0), 0u) << run.err;
  for (const char *text : {
           "Now playing\nRunning...\nYou can use these properties : \n",
           "    | ELEMENT FACTORY NAME  | motioncells         | motioncells             | \n",
           "rw- | gridx                 | 10                  | G_TYPE_INT              "
           "| (8 - 32)   10 \n",
           "change property here: example  some_property property_value \nQuit with 'q' \n"
           "property: gridx -> value: 12 \n",
       })
    EXPECT_NE(run.out.find(text), std::string::npos) << text << "\nin:\n" << run.out;
}

TEST(MotionCellsDynamicTest, AnyOtherCommandLineIsRefused) {
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"other"}, std::vector<std::string>{"rtsp"},
        std::vector<std::string>{"test", "extra"}}) {
    const ProgramRun run = pmf::test::run_example(kProgram, args);
    EXPECT_EQ(run.exit_status, 255);
    EXPECT_EQ(run.err, usage() + usage());
    EXPECT_EQ(run.out, "");
  }
}

TEST(MotionCellsDynamicTest, TestPatternTakesCommandsWhileItPlays) {
  const XvDisplay display;
  if (!display.running())
    GTEST_SKIP() << "no Xvfb";
  expect_table_and_command(run_and_type({"test"}, {}, display, true));
}

TEST(MotionCellsDynamicTest, CameraTakesCommandsWhileItPlays) {
  const XvDisplay display;
  if (!display.running())
    GTEST_SKIP() << "no Xvfb";
  const pmf::test::SimulatedCamera camera;
  expect_table_and_command(run_and_type({}, camera.env(), display, true));
}

TEST(MotionCellsDynamicTest, NetworkCameraTakesCommandsUntilItsInputEnds) {
  const XvDisplay display;
  if (!display.running())
    GTEST_SKIP() << "no Xvfb";
  pmf::test::TempDir dir;
  // The server streams a video and an audio track: it answers once both are there.
  const std::string file = pmf::test::make_media(
      dir, "camera.mp4", "testsrc=size=320x240:rate=10:d=10",
      {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:d=10", "-c:v", "libx264",
       "-pix_fmt", "yuv420p", "-c:a", "aac", "-movflags", "+faststart"});
  RunningProgram server({example("rtsp-file-server-demo"), file}, {});
  ASSERT_TRUE(server.started());
  ASSERT_TRUE(pmf::test::wait_for_tcp(8554)) << "the server does not listen";

  pmf::test::EnvChanges env = display.env();
  env["PMF_DEBUG"] = "rtspsrc:5";  // the requests it sends
  TypedRun run({"rtsp", "rtsp://127.0.0.1:8554/test"}, env);
  EXPECT_TRUE(run.program().wait_for_output("Quit with 'q' \n", 30 * G_USEC_PER_SEC))
      << run.program().output();
  // The camera's session starts. (Nothing is shown: the source's pads come at run time and the
  // decoder sits behind the caps filter, so the links made at the start leave it unlinked.)
  EXPECT_TRUE(run.program().wait_for_error_output("sent PLAY rtsp://127.0.0.1:8554/test",
                                                  30 * G_USEC_PER_SEC))
      << run.program().error_output();
  // The end of the input ends it as "q" does.
  run.type("gridx 12\n");
  const ProgramRun typed = run.finish();
  expect_table_and_command(typed);
  EXPECT_EQ(typed.err.find("could not be created"), std::string::npos) << typed.err;

  server.send_signal(SIGINT);
  server.finish(10 * G_USEC_PER_SEC);
}

}  // namespace
