// box-border-sweep and crop-border-sweep on Xvfb, their Xv images taken by the libXv stand-in:
// the borders move step by step while frames of changing sizes reach the window.

#include "tests/examples/example_runs.h"
#include "tests/support/pmf_test_xvfb.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <regex>
#include <string>

namespace {

using pmf::test::example;
using pmf::test::ProgramRun;
using pmf::test::run_example;

TEST(BorderSweeps, BordersMoveWhileFramesReachTheWindow) {
  static pmf::test::Xvfb xvfb;
  if (!xvfb.running())
    GTEST_SKIP() << "no Xvfb";
  struct Case {
    const char *program;
    const char *description;
    const char *verb;
    const char *second_step;  // the box pads left and right and crops top and bottom
  };
  for (const Case &c :
       {Case{"box-border-sweep", "videotestsrc ! videobox name=box ! xvimagesink", "box",
             "box to  -10  -10   10   10 (1/500)"},
        Case{"crop-border-sweep", "videotestsrc ! videocrop name=crop ! xvimagesink", "crop",
             "crop to   10   10   10   10 (1/500)"}}) {
    SCOPED_TRACE(c.program);
    // Any test number but 0 runs nothing.
    const ProgramRun other = run_example(c.program, {"1"});
    EXPECT_EQ(other.exit_status, 0);
    EXPECT_EQ(other.out, "");

    pmf::test::TempDir dir;
    const std::string record = dir.path("shown.raw");
    const pmf::test::NullSinks sinks;
    pmf::test::EnvChanges env = sinks.env();
    for (const auto &[key, value] :
         pmf::test::EnvChanges{{"DISPLAY", xvfb.display()},
                               {"LD_PRELOAD", PMF_XVSTANDIN_LIBRARY},
                               {"ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0"},
                               {"PMF_XVSTANDIN_ADAPTORS", "Xvfb image:80:YUY2,I420"},
                               {"PMF_XVSTANDIN_RECORD", record}})
      env[key] = value;
    pmf::test::RunningProgram program({example(c.program)}, env);
    ASSERT_TRUE(program.started());
    // 500 steps of 50 ms: a few seconds of them tell enough.
    program.wait_for_output("(60/500)", 30 * G_USEC_PER_SEC);
    program.send_signal(SIGINT);
    const ProgramRun run = program.finish(10 * G_USEC_PER_SEC);
    EXPECT_EQ(run.out.rfind(std::string("created test 0: \"") + c.description + "\"\n", 0), 0u)
        << run.out;
    EXPECT_EQ(run.out.find("got error"), std::string::npos) << run.out;
    // The progress line, rewritten in place: the four borders step by 10 from 0.
    EXPECT_NE(run.out.find(std::string(c.verb) + " to    0    0    0    0 (0/500)"),
              std::string::npos);
    EXPECT_NE(run.out.find(c.second_step), std::string::npos) << run.out.substr(0, 400);
    struct stat shown {};
    ASSERT_EQ(stat(record.c_str(), &shown), 0) << "no image was put";
    EXPECT_GT(shown.st_size, 0);
  }
}

}  // namespace
