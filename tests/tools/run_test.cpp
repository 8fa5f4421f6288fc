// pmf-run run as a program under the names of the tools it wraps, over directories of small
// scripts standing in for the versioned tools: which one it starts, what it lists and prints,
// and how it fails.

#include "tests/support/pmf_case_name.h"
#include "tests/support/pmf_test_program.h"
#include "tests/support/pmf_test_tempdir.h"

#include <pmf/cxx/ref.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <glib/gstdio.h>
#include <unistd.h>

namespace {

using pmf::test::ProgramRun;
using testing::HasSubstr;

// A wrapper named "pmf-launch" in bin/ beside versions of the tool, and two directories of
// PATH with more. Each version is a script that prints where it lies and its arguments.
class RunTest : public testing::Test {
 protected:
  RunTest() {
    wrapper_ = install_wrapper("bin/pmf-launch");
    for (const char *version : {"0.10", "0.11", "1.0", "0.10-old"})
      add_tool("bin", "pmf-launch", version);
    dir_.write_file("bin/pmf-launch-0.13", "#!/bin/sh\n", 0644);  // not executable
    dir_.write_file("bin/pmf-launch-0.14", "not a program\n", 0755);
    add_tool("path1", "pmf-launch", "0.10");
    add_tool("path1", "pmf-launch", "0.12");
    add_tool("path2", "pmf-launch", "0.12");
    add_tool("path2", "pmf-launch", "0.9");
    path_ = dir_.path("path1") + ":" + dir_.path("path2") + ":/usr/bin:/bin";
  }

  // A copy of the wrapper at |relative|; returns its path.
  std::string install_wrapper(const std::string &relative) {
    gchar *program = nullptr;
    gsize length = 0;
    EXPECT_TRUE(g_file_get_contents(PMF_TEST_RUN, &program, &length, nullptr));
    std::string path = dir_.write_file(relative, std::string(program, length), 0755);
    g_free(program);
    return path;
  }

  void add_tool(const std::string &dir, const std::string &tool, const std::string &version) {
    dir_.write_file(dir + "/" + tool + "-" + version,
                    "#!/bin/sh\necho \"" + dir + "/" + version + "\" \"$@\"\n", 0755);
  }

  ProgramRun run(const std::string &program, const std::vector<std::string> &args) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    return pmf::test::run_program(argv, {{"PATH", path_}});
  }

  pmf::test::TempDir dir_;
  std::string wrapper_;
  std::string path_;
};

struct StartCase {
  const char *name;
  std::vector<std::string> args;
  const char *started;  // what the started script printed
};

void PrintTo(const StartCase &c, std::ostream *os) {
  *os << c.name;
}

class RunStartTest : public RunTest, public testing::WithParamInterface<StartCase> {};

TEST_P(RunStartTest, StartsTheVersionAskedFor) {
  ProgramRun result = run(wrapper_, GetParam().args);
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.out, std::string(GetParam().started) + "\n");
  EXPECT_EQ(result.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Versions, RunStartTest,
    testing::Values(StartCase{"default_beside_the_wrapper", {}, "bin/0.10"},
                    StartCase{"asked_for", {"--pmf-mm=0.11"}, "bin/0.11"},
                    StartCase{"major_version", {"--pmf-mm", "1.0"}, "bin/1.0"},
                    StartCase{"earlier_path_directory_wins", {"--pmf-mm=0.12"}, "path1/0.12"},
                    StartCase{"only_along_the_path", {"--pmf-mm=0.9"}, "path2/0.9"},
                    StartCase{"tool_options_passed_on",
                              {"-v", "--pmf-mm=0.11", "--tool-option=x", "file"},
                              "bin/0.11 -v --tool-option=x file"}),
    pmf::test::CaseName());

TEST_F(RunTest, ListsTheVersionsItFinds) {
  ProgramRun result = run(wrapper_, {"--pmf-list-mm"});
  EXPECT_EQ(result.exit_status, 0) << result.err;
  // Neither "0.10-old" (not a version) nor "0.13" (not executable).
  EXPECT_EQ(pmf::test::lines_of(result.out),
            (std::vector<std::string>{"0.10", "0.11", "0.12", "0.14", "0.9", "1.0"}));
}

TEST_F(RunTest, ReportsVersionsItDoesNotFind) {
  for (const char *version : {"0.13", "0.10-old", "2.0"}) {
    ProgramRun result = run(wrapper_, {std::string("--pmf-mm=") + version});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out,
              std::string("ERROR: Major/minor ") + version + " of tool pmf-launch not found.\n");
  }
  // Listing needs the version asked for, by default 0.10, as well.
  std::string inspect = install_wrapper("bin/pmf-inspect");
  add_tool("bin", "pmf-inspect", "0.11");
  ProgramRun result = run(inspect, {"--pmf-list-mm"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.out, "ERROR: Major/minor 0.10 of tool pmf-inspect not found.\n");
}

TEST_F(RunTest, PrintsTheCommandLineItStarts) {
  ProgramRun result = run(wrapper_, {"-p", "-v", "--pmf-mm=0.11", "x"});
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.out, dir_.path("bin/pmf-launch-0.11") + " -v x\nbin/0.11 -v x\n");
}

TEST_F(RunTest, FindsItsDirectoryFromHowItWasCalled) {
  // A libtool wrapper in .libs of a build directory stands for the tool in that directory.
  std::string uninstalled = install_wrapper("build/.libs/lt-pmf-launch");
  add_tool("build", "pmf-launch", "0.10");
  ProgramRun result = run(uninstalled, {});
  EXPECT_EQ(result.out, "build/0.10\n");

  // A path it cannot take apart and put together again: PATH only.
  result = run(dir_.path("bin") + "//pmf-launch", {});
  EXPECT_EQ(result.out, "path1/0.10\n");
  EXPECT_THAT(result.err, HasSubstr("This should not happen, g_path_get_dirname () has changed."));

  // A bare name, as a shell runs it from PATH.
  path_ = dir_.path("bin") + ":" + path_;
  result = run("/bin/sh", {"-c", "pmf-launch -p x"});
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.out, dir_.path("bin/pmf-launch-0.10") + " x\nbin/0.10 x\n");
}

TEST_F(RunTest, FailsWhenTheToolCannotStart) {
  ProgramRun result = run(wrapper_, {"--pmf-mm=0.14"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_THAT(result.err, HasSubstr("Error executing " + dir_.path("bin/pmf-launch-0.14") +
                                    ": Exec format error (8)"));
}

TEST_F(RunTest, PassesOverADirectoryItCannotOpen) {
  std::string closed = dir_.make_dir("closed");
  ASSERT_EQ(g_chmod(closed.c_str(), 0), 0);
  path_ = dir_.path("path1") + ":" + closed + ":" + dir_.path("path2");
  std::vector<std::string> command{wrapper_, "--pmf-mm=0.9"};
  if (geteuid() == 0) {
    // Permissions do not hold for root: the wrapper runs as nobody.
    pmf::GCharPtr setpriv(g_find_program_in_path("setpriv"));
    if (!setpriv)
      GTEST_SKIP() << "running as root without setpriv";
    ASSERT_EQ(g_chmod(dir_.path().c_str(), 0755), 0);
    const std::vector<std::string> as_nobody{setpriv.get(), "--reuid=65534", "--regid=65534",
                                             "--clear-groups"};
    command.insert(command.begin(), as_nobody.begin(), as_nobody.end());
  }
  ProgramRun result = pmf::test::run_program(command, {{"PATH", path_}});
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.out, "path2/0.9\n");
  EXPECT_THAT(result.err, HasSubstr("Could not open dir " + closed + ": Permission denied"));
}

TEST_F(RunTest, RefusesBadOptions) {
  ProgramRun result = run(wrapper_, {"--pmf-mm"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.out, "Error initializing: Missing argument for --pmf-mm\n");
}

}  // namespace
