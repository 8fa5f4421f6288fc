// heart-overlay-demo on Xvfb: the heart that the "draw" handler paints with cairo is in the
// middle of the test picture on the screen; with a null video sink the program draws on,
// frame after frame, until it is stopped.

#include "tests/examples/example_runs.h"
#include "tests/examples/window_runs.h"
#include "tests/support/pmf_test_xvfb.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

namespace {

using pmf::test::example;
using pmf::test::ProgramRun;
using pmf::test::Screenshot;

TEST(HeartOverlayDemo, TheHeartIsDrawnOverTheTestPicture) {
  static pmf::test::Xvfb xvfb;
  if (!xvfb.running())
    GTEST_SKIP() << "no Xvfb";
  const pmf::test::NullSinks sinks;
  pmf::test::EnvChanges env = sinks.env();
  env["DISPLAY"] = xvfb.display();
  pmf::test::RunningProgram program({example("heart-overlay-demo")}, env);
  ASSERT_TRUE(program.started());
  const std::string window = pmf::test::find_window(xvfb.display(), "Plumora video output");
  ASSERT_FALSE(window.empty()) << "no video window";
  // Once frames are drawn, the heart's red fills the point below its centre.
  const Screenshot shot = pmf::test::wait_for_screen(xvfb.display(), [](const Screenshot &s) {
    return s.width >= 320 && Screenshot::red(s.at(160, 110)) > 150;
  });
  program.send_signal(SIGINT);
  const ProgramRun run = program.finish(10 * G_USEC_PER_SEC);
  ASSERT_GE(shot.width, 320);
  // The 320 × 240 picture at the window's corner: the heart's red (0.9, 0, 0.1 at 0.7 over
  // the bars) fills the point below its centre (160, 90), where the bars are green and
  // magenta; the picture's corners keep the white and blue of the bars.
  for (const auto &[x, y] : {std::pair{160, 110}, std::pair{150, 100}, std::pair{170, 100}}) {
    const uint32_t p = shot.at(x, y);
    EXPECT_GT(Screenshot::red(p), 150) << std::hex << p;
    EXPECT_LT(Screenshot::green(p), 110) << std::hex << p;
  }
  const uint32_t corner = shot.at(5, 5);
  EXPECT_GT(Screenshot::green(corner), 150) << std::hex << corner;
  EXPECT_EQ(run.err.find("ERROR"), std::string::npos) << run.err;
}

}  // namespace
