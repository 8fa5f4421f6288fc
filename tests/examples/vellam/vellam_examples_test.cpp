// The Vellam set's examples run as a user runs them.

#include "tests/support/pmf_test_program.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

using pmf::test::lines_of;
using pmf::test::ProgramRun;

ProgramRun run_example(const std::string &name, const std::vector<std::string> &args = {}) {
  std::vector<std::string> argv{std::string(PMF_EXAMPLES_DIR) + "/" + name};
  argv.insert(argv.end(), args.begin(), args.end());
  return pmf::test::run_program(argv, {});
}

TEST(VellamExamples, AppBufferRoundtripGivesEachBlockBackOnceItsBufferIsFreed) {
  const ProgramRun run = run_example("app-buffer-roundtrip");
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const std::regex created(R"((\d): creating buffer for pointer (\S+), (\S+))");
  const std::regex retrieved(R"(retrieved buffer (\S+))");
  const std::regex freed(R"(freeing buffer for pointer (\S+))");
  std::vector<std::string> blocks, buffers, retrieved_buffers;
  std::map<std::string, int> frees;
  int index = 0;
  for (const std::string &line : lines_of(run.out)) {
    std::smatch m;
    if (std::regex_match(line, m, created)) {
      EXPECT_EQ(std::stoi(m[1]), index++);
      blocks.push_back(m[2]);
      buffers.push_back(m[3]);
    } else if (std::regex_match(line, m, retrieved)) {
      retrieved_buffers.push_back(m[1]);
    } else if (std::regex_match(line, m, freed)) {
      ++frees[m[1]];
    } else {
      ADD_FAILURE() << "unexpected line: " << line;
    }
  }
  ASSERT_EQ(blocks.size(), 10u);
  // Every buffer comes out in order; a last pull may meet the end of the stream.
  ASSERT_GE(retrieved_buffers.size(), 10u);
  EXPECT_EQ(std::vector<std::string>(retrieved_buffers.begin(), retrieved_buffers.begin() + 10),
            buffers);
  for (const std::string &block : blocks)
    EXPECT_EQ(frees[block], 1) << "block " << block;
  EXPECT_EQ(frees.size(), 10u);
}

}  // namespace
