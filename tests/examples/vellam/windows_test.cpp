// The Vellam window programs on Xvfb, read back from the screen: the input selector's window
// changes between its two patterns; the scaling sweeps renegotiate sizes step after step
// without an error while the picture stays on the screen.

#include "tests/examples/example_runs.h"
#include "tests/examples/window_runs.h"
#include "tests/support/pmf_test_xvfb.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

namespace {

using pmf::test::example;
using pmf::test::ProgramRun;
using pmf::test::Screenshot;

class WindowPrograms : public ::testing::Test {
 protected:
  static pmf::test::Xvfb &xvfb() {
    static pmf::test::Xvfb server;
    return server;
  }
  void SetUp() override {
    if (!xvfb().running())
      GTEST_SKIP() << "no Xvfb";
  }
  pmf::test::EnvChanges env() const {
    pmf::test::EnvChanges env = sinks_.env();
    env["DISPLAY"] = xvfb().display();
    return env;
  }

  pmf::test::NullSinks sinks_;
};

// Whether the top left 32 × 32 pixels are all alike (the bars) rather than noise (snow).
bool uniform_corner(const Screenshot &shot) {
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x)
      if (shot.at(x, y) != shot.at(0, 0))
        return false;
  return true;
}

TEST_F(WindowPrograms, InputSwitchCheckShowsBothPatternsInTurn) {
  pmf::test::RunningProgram program({example("input-switch-check")}, env());
  ASSERT_TRUE(program.started());
  ASSERT_FALSE(pmf::test::find_window(xvfb().display(), "Plumora video output").empty());
  int bars = 0, snow = 0;
  for (int i = 0; i < 20 && !(bars && snow); ++i) {
    g_usleep(G_USEC_PER_SEC / 8);
    const Screenshot shot = pmf::test::screenshot(xvfb().display());
    ASSERT_GE(shot.width, 32);
    ++(uniform_corner(shot) ? bars : snow);
  }
  program.send_signal(SIGINT);
  const ProgramRun run = program.finish(10 * G_USEC_PER_SEC);
  EXPECT_GT(bars, 0);
  EXPECT_GT(snow, 0);
  EXPECT_NE(run.err.find("switching"), std::string::npos) << run.err;
  EXPECT_EQ(run.out.find("Error: "), std::string::npos) << run.out;
}

// Whether the screen shows something other than black around its |x|, |y|.
bool lit(const Screenshot &shot, int x, int y) {
  return shot.at(x, y) != 0;
}

TEST_F(WindowPrograms, ScalingSweepsRenegotiateEveryStep) {
  struct Case {
    std::vector<std::string> args;
    const char *program;
    const char *first_step;
    int x, y;  // a point of the picture
  };
  const Case cases[] = {
      {{}, "box-scale-sweep", "box to 0x0 0x0 (0/100)", 320, 240},
      {{"0"}, "scale-pipeline-cycle", "resize to 320x240 (0/100)", 100, 100},
      {{"6"}, "scale-pipeline-cycle", "resize to 320x240 (0/100)", 100, 100},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.program + (c.args.empty() ? std::string() : " " + c.args[0]));
    std::vector<std::string> argv{example(c.program)};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    pmf::test::RunningProgram program(argv, env());
    ASSERT_TRUE(program.started());
    ASSERT_FALSE(pmf::test::find_window(xvfb().display(), "Plumora video output").empty());
    // The steps run for five seconds: half-way the picture is there.
    program.wait_for_output("(50/100)", 30 * G_USEC_PER_SEC);
    const Screenshot shot = pmf::test::screenshot(xvfb().display());
    const ProgramRun run = program.finish(30 * G_USEC_PER_SEC);
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_NE(run.out.find(c.first_step), std::string::npos) << run.out.substr(0, 300);
    EXPECT_NE(run.out.find("(99/100)"), std::string::npos);
    EXPECT_NE(run.out.find("test " + (c.args.empty() ? std::string("0") : c.args[0]) + " done"),
              std::string::npos);
    EXPECT_EQ(run.out.find("got error"), std::string::npos) << run.out;
    ASSERT_GT(shot.width, c.x);
    EXPECT_TRUE(lit(shot, c.x, c.y));
  }
}

TEST_F(WindowPrograms, WindowOverlayStressDrawsIntoItsOwnMovingWindow) {
  const ProgramRun usage = pmf::test::run_program({example("window-overlay-stress")}, env());
  EXPECT_EQ(usage.exit_status, 255);
  EXPECT_EQ(usage.out.rfind("Usage: ", 0), 0u) << usage.out;

  // The program's own window, resized, moved and replaced by timers from several threads of
  // Xlib at once, shows the test picture.
  pmf::test::RunningProgram program(
      {example("window-overlay-stress"), "videotestsrc pattern=white ! ximagesink"}, env());
  ASSERT_TRUE(program.started());
  EXPECT_TRUE(program.wait_for_output("Events are handled\n", 20 * G_USEC_PER_SEC))
      << program.output();
  // The first picture may take a while on a loaded machine: the screen is looked at until it
  // shows, for ten seconds at most.
  int white = 0;
  for (const gint64 end = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
       white <= 1000 && g_get_monotonic_time() < end; g_usleep(G_USEC_PER_SEC / 5)) {
    white = 0;
    for (const uint32_t p : pmf::test::screenshot(xvfb().display()).pixels)
      white += p == 0xffffff;
  }
  program.send_signal(SIGINT);
  const ProgramRun run = program.finish(10 * G_USEC_PER_SEC);
  EXPECT_EQ(run.out.rfind("Creating our own window\n", 0), 0u) << run.out;
  EXPECT_NE(run.out.find("Events are NOT handled\n"), std::string::npos) << run.out;
  EXPECT_GT(white, 1000);
}

}  // namespace
