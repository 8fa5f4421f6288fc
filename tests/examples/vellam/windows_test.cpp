// The Vellam window programs on Xvfb, read back from the screen: the input selector's window
// changes between its two patterns.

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

}  // namespace
