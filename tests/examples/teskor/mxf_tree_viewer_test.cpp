// mxf-tree-viewer on Xvfb with a file that ffmpeg writes: the window shows once the
// demultiplexer's structure tag arrives; errors end the program with a failure status.

#include "tests/examples/example_runs.h"
#include "tests/examples/window_runs.h"
#include "tests/support/pmf_test_xvfb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

namespace {

using pmf::test::example;
using pmf::test::ProgramRun;
using pmf::test::Screenshot;

class MxfTreeViewer : public ::testing::Test {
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
  pmf::test::TempDir dir_;
};

TEST_F(MxfTreeViewer, UsageAndErrors) {
  const ProgramRun usage = pmf::test::run_program({example("mxf-tree-viewer")}, env());
  EXPECT_EQ(usage.exit_status, 255);
  EXPECT_EQ(usage.out, "usage: " + example("mxf-tree-viewer") + " MXF-FILE\n");

  // A file that is no MXF, and one that is not there: the error on the bus ends it.
  const std::string text = dir_.write_file("text.mxf", std::string(4096, 'x'));
  for (const std::string &path : {text, dir_.path("missing.mxf")}) {
    SCOPED_TRACE(path);
    const ProgramRun run = pmf::test::run_program({example("mxf-tree-viewer"), path}, env());
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_NE(run.err.find("Got error\n"), std::string::npos) << run.err;
  }
}

TEST_F(MxfTreeViewer, TheStructureTagShowsTheTree) {
  const std::string mxf = pmf::test::make_media(dir_, "clip.mxf", "testsrc=d=1:r=25:s=320x240",
                                                {"-c:v", "mpeg2video", "-f", "mxf"});
  // The demultiplexer's processing may not be built in this tree.
  const ProgramRun probe = pmf::test::run_program(
      {example("pmf-launch-0.10"), "filesrc", "location=" + mxf, "!", "mxfdemux"}, env());
  if ((probe.out + probe.err).find("processing is not built") != std::string::npos)
    GTEST_SKIP() << "mxfdemux only registers";

  pmf::test::RunningProgram program({example("mxf-tree-viewer"), mxf}, env());
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(program.wait_for_output("Got tags\n", 30 * G_USEC_PER_SEC)) << program.output();
  const std::vector<std::string> windows =
      pmf::test::lines_of(pmf::test::xdotool(xvfb().display(), {"search", "--sync", "--onlyvisible",
                                                                "--class", "mxf-tree-viewer"})
                              .out);
  ASSERT_FALSE(windows.empty()) << "the window never showed";
  // Dark text pixels in the rows below the column title.
  auto text_below = [](const Screenshot &shot, int top) {
    int dark = 0;
    for (int y = top; y < std::min(shot.height, 460); ++y)
      for (int x = 0; x < std::min(shot.width, 600); ++x)
        dark += Screenshot::green(shot.at(x, y)) < 80;
    return dark;
  };
  const Screenshot collapsed = pmf::test::wait_for_screen(
      xvfb().display(),
      [&](const Screenshot &s) { return s.height >= 460 && text_below(s, 30) > 20; });
  // The top row, the preface, expanded with all that it holds: the identification and the
  // packages below it.
  pmf::test::xdotool(xvfb().display(),
                     {"mousemove", "--window", windows.front(), "40", "38", "click", "1"});
  pmf::test::xdotool(xvfb().display(), {"key", "--window", windows.front(), "asterisk"});
  const Screenshot expanded = pmf::test::wait_for_screen(
      xvfb().display(),
      [&](const Screenshot &s) { return s.height >= 460 && text_below(s, 55) > 2000; });
  program.send_signal(SIGINT);
  program.finish(10 * G_USEC_PER_SEC);
  ASSERT_GE(collapsed.height, 460);
  EXPECT_GT(text_below(collapsed, 30), 20) << "no top row";
  EXPECT_EQ(text_below(collapsed, 55), 0) << "only the top row before it is expanded";
  EXPECT_GT(text_below(expanded, 55), 2000) << "the rows below the top one";
}

}  // namespace
