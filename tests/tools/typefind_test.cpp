// pmf-typefind-0.10 run as a program over files and directory trees.

#include "support/pmf_test_program.h"
#include "support/pmf_test_tempdir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <unistd.h>

namespace {

using pmf::test::ProgramRun;

ProgramRun typefind(std::vector<std::string> args) {
  args.insert(args.begin(), PMF_TEST_TYPEFIND);
  return pmf::test::run_program(args, {});
}

TEST(TypefindTest, AsksForAFile) {
  ProgramRun run = typefind({});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.out, "Please give a filename to typefind\n\n");
}

TEST(TypefindTest, PrintsNothingForDirectoriesWithoutFiles) {
  pmf::test::TempDir dir;
  dir.make_dir("tree/a/b");
  dir.make_dir("tree/c");
  // Links back up the tree are walked once, not round and round.
  ASSERT_EQ(symlink("../..", dir.path("tree/a/b/up").c_str()), 0);
  ASSERT_EQ(symlink("..", dir.path("tree/c/up").c_str()), 0);
  ProgramRun run = typefind({dir.path("tree")});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
}

}  // namespace
