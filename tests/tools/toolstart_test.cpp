// What the tools that start the framework share: their version lines and the answer to an
// option they do not know.

#include "tests/support/pmf_case_name.h"
#include "tests/support/pmf_test_program.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct ToolCase {
  const char *name;
  const char *program;
  const char *program_name;  // the first word of the version lines
};

void PrintTo(const ToolCase &c, std::ostream *os) {
  *os << c.name;
}

class ToolStartTest : public testing::TestWithParam<ToolCase> {};

TEST_P(ToolStartTest, PrintsItsVersionAndRefusesUnknownOptions) {
  pmf::test::ProgramRun run = pmf::test::run_program({GetParam().program, "--version"}, {});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(pmf::test::lines_of(run.out),
            (std::vector<std::string>{std::string(GetParam().program_name) + " version 0.10.35",
                                      "Plumora 0.10.35", "http://plumora.invalid/"}));

  run = pmf::test::run_program({GetParam().program, "--no-such-option"}, {});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.out, "Error initializing: Unknown option --no-such-option\n");
}

INSTANTIATE_TEST_SUITE_P(
    Tools, ToolStartTest,
    testing::Values(ToolCase{"xmlinspect", PMF_TEST_XMLINSPECT, "pmf-xmlinspect-0.10"},
                    ToolCase{"typefind", PMF_TEST_TYPEFIND, "pmf-typefind-0.10"}),
    pmf::test::CaseName());

}  // namespace
