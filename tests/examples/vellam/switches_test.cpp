// The branch-switching and selector programs run to their own end: the encoder switch after
// its thousand buffers, the output selector after its source's five hundred.

#include "tests/examples/example_runs.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace {

using pmf::test::lines_of;
using pmf::test::ProgramRun;
using pmf::test::run_example;

TEST(PlayerExamples, EncoderBranchSwitchEndsAfterItsThousandBuffers) {
  const ProgramRun run = run_example("encoder-branch-switch");
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const std::vector<std::string> lines = lines_of(run.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "Starting pipeline");
  // The property changes of the shut-down may follow.
  EXPECT_NE(run.out.find("Got eos message from pipeline\nNulling pipeline\n"), std::string::npos)
      << run.out;
  int switches = 0;
  const std::regex switching(R"(switching to ([012]))");
  for (const std::string &line : lines) {
    std::smatch m;
    if (std::regex_match(line, m, switching))
      ++switches;
  }
  // 1000 buffers of 1024 samples at 48000 Hz: about 21 s, a switch a second.
  EXPECT_GE(switches, 15) << run.out;
  // The children's property changes are printed.
  EXPECT_NE(run.out.find("/pipeline/capsfilter0/src: caps = "), std::string::npos);
}

TEST(PlayerExamples, OutputSwitchCheckAlternatesUntilTheSourceEnds) {
  const ProgramRun run = run_example("output-switch-check");
  ASSERT_EQ(run.exit_status, 0) << run.err;
  std::vector<std::string> to;
  const std::regex switched(R"(switched from (\S+) to (\S+))");
  for (const std::string &line : lines_of(run.out)) {
    std::smatch m;
    if (std::regex_match(line, m, switched)) {
      if (!to.empty())
        EXPECT_EQ(m[1], to.back()) << "each switch starts where the last one went";
      to.push_back(m[2]);
    }
  }
  ASSERT_GE(to.size(), 10u) << run.out;
  for (size_t i = 1; i < to.size(); ++i)
    EXPECT_NE(to[i], to[i - 1]);
  EXPECT_NE(run.out.find("Got eos message\n"), std::string::npos) << run.out;
}

}  // namespace
