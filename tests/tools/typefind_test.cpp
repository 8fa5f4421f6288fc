// pmf-typefind-0.10 run as a program over files and directory trees: the media files of the
// type finder tests, files no type finder knows, and trees without files.

#include "tests/support/media/typefind_media.h"
#include "tests/support/pmf_test_program.h"
#include "tests/support/pmf_test_tempdir.h"

#include <pmf/cxx/ref.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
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

// The result lines, by file name: "FILE - RESULT".
std::map<std::string, std::string> results_by_file(const std::string &out) {
  std::map<std::string, std::string> results;
  for (const std::string &line : pmf::test::lines_of(out)) {
    const size_t separator = line.find(" - ");
    EXPECT_NE(separator, std::string::npos) << line;
    if (separator != std::string::npos)
      results[line.substr(0, separator)] = line.substr(separator + 3);
  }
  return results;
}

bool same_caps(const std::string &text, const gchar *expected) {
  pmf::CapsRef found(pmf::kAdopt, pmf_caps_from_string(text.c_str()));
  pmf::CapsRef wanted(pmf::kAdopt, pmf_caps_from_string(expected));
  return found && wanted && pmf_caps_is_equal(found.get(), wanted.get());
}

TEST(TypefindTest, TellsTheTypeOfEveryFileBelowADirectory) {
  // The media files spread over a tree, each in a directory named after its format's kind.
  pmf::test::TempDir dir;
  std::map<std::string, const gchar *> expected;
  for (const pmf::test::TypeFindMedia &media : pmf::test::kTypeFindMedia) {
    std::string kind(media.caps, std::string(media.caps).find('/'));
    std::string file = dir.make_dir("tree/" + kind + "/files") + "/" + media.file;
    const std::string source = std::string(PMF_TYPEFIND_MEDIA_DIR) + "/" + media.file;
    ASSERT_EQ(symlink(source.c_str(), file.c_str()), 0) << file;
    expected[file] = media.caps;
  }
  ProgramRun run = typefind({dir.path("tree")});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.err, "");
  std::map<std::string, std::string> results = results_by_file(run.out);
  EXPECT_EQ(results.size(), expected.size());
  for (const auto &[file, caps] : expected) {
    EXPECT_TRUE(same_caps(results[file], caps)) << file << ": " << results[file];
  }
}

TEST(TypefindTest, SaysWhyAFileFailedAndGoesOn) {
  pmf::test::TempDir dir;
  const std::string unknown = dir.write_file("unknown.bin", std::string(64, '\x01'));
  const std::string missing = dir.path("missing.wav");
  const std::string known = std::string(PMF_TYPEFIND_MEDIA_DIR) + "/audio.wav";
  ProgramRun run = typefind({unknown, missing, known});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out, known + " - audio/x-wav\n");
  std::vector<std::string> failures = pmf::test::lines_of(run.err);
  ASSERT_EQ(failures.size(), 2u) << run.err;
  // What the type finder posted, then what the source posted.
  EXPECT_EQ(failures[0], unknown + " - FAILED: Could not determine type of stream.");
  EXPECT_THAT(failures[1], testing::StartsWith(missing + " - FAILED: "));
  EXPECT_THAT(failures[1], testing::HasSubstr("missing.wav"));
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
