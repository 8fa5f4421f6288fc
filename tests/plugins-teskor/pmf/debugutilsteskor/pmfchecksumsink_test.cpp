// checksumsink: the lines it writes to standard output are the frames' timestamps and what
// sha1sum (md5sum, sha256sum with "hash") says of the raw frames.
#include "tests/support/pmf_test_capture.h"
#include "tests/support/pmf_test_launch.h"
#include "tests/support/pmf_test_tempdir.h"

#include <pmf/pmf.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace pmf::debugutilsteskor::test {
namespace {

// The test runs this source twice and compares the results, so it must give the same frames each
// time. A 32x24 I420 frame is 32 * 24 * 3 / 2 = 1152 bytes, and at 25 frames a second they are 40
// ms apart.
constexpr char kSource[] =
    "videotestsrc num-buffers=3 pattern=ball ! "
    "video/x-raw-yuv,format=(fourcc)I420,width=32,height=24,framerate=25/1";

// What the pipeline writes to standard output (file descriptor 1) while it plays.
std::string play_capturing_stdout(pmf::test::LaunchPipeline &p, const std::string &file) {
  // Text still buffered from earlier output would otherwise end up in the file.
  fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(fd, STDOUT_FILENO);
  close(fd);
  // EXPECT rather than ASSERT, so a failed run still reaches the lines that restore standard
  // output.
  EXPECT_EQ(p.play_to_end(), "");
  // The sink's lines must leave the buffer while descriptor 1 is still the file.
  fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  gchar *contents = nullptr;
  EXPECT_TRUE(g_file_get_contents(file.c_str(), &contents, nullptr, nullptr));
  std::string text = contents != nullptr ? contents : "";
  g_free(contents);
  return text;
}

// The first word |program| (e.g. "sha1sum") prints for |path|.
std::string digest_by(const char *program, const std::string &path) {
  // GLib splits the command itself without a shell, so the path must contain no spaces or quotes.
  const std::string command = std::string(program) + " " + path;
  gchar *out = nullptr;
  gint status = 0;
  EXPECT_TRUE(g_spawn_command_line_sync(command.c_str(), &out, nullptr, &status, nullptr));
  // The tools print the digest, then spaces and the path; cutting at the first space leaves the
  // digest.
  std::string digest = out != nullptr ? std::string(out).substr(0, std::string(out).find(' ')) : "";
  g_free(out);
  return digest;
}

struct HashCase {
  const char *hash;  // "" for the default
  const char *program;
};

class ChecksumSinkLines : public ::testing::TestWithParam<HashCase> {};

TEST_P(ChecksumSinkLines, EqualTheDigestsOfTheRawFrames) {
  const HashCase c = GetParam();
  pmf::test::TempDir dir;
  std::string expected;
  {
    pmf::test::CapturePipeline frames(kSource);
    ASSERT_EQ(frames.play_to_end(), "");
    int n = 0;
    for (const auto &buffer : frames.buffers()) {
      // Each frame goes into a file of its own, so the tool digests exactly the bytes of that
      // buffer.
      const std::string path =
          dir.write_file("frame" + std::to_string(n++),
                         std::string(reinterpret_cast<const char *>(PMF_BUFFER_DATA(buffer.get())),
                                     PMF_BUFFER_SIZE(buffer.get())));
      gchar *ts =
          g_strdup_printf("%" PMF_TIME_FORMAT, PMF_TIME_ARGS(PMF_BUFFER_TIMESTAMP(buffer.get())));
      expected += std::string(ts) + " " + digest_by(c.program, path) + "\n";
      g_free(ts);
    }
    ASSERT_EQ(n, 3);
  }
  // An empty name leaves the property unset, which tests the default; "md5" gives " hash=md5".
  const std::string hash = *c.hash ? std::string(" hash=") + c.hash : "";
  pmf::test::LaunchPipeline p(std::string(kSource) + " ! checksumsink name=sink" + hash);
  EXPECT_EQ(play_capturing_stdout(p, dir.path("stdout")), expected);
  // The second frame starts at 1/25 s. This makes sure the expected text holds real timestamps,
  // not just something both sides agree on.
  EXPECT_NE(expected.find("0:00:00.040000000 "), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cases, ChecksumSinkLines,
                         ::testing::Values(HashCase{"", "sha1sum"}, HashCase{"md5", "md5sum"},
                                           HashCase{"sha256", "sha256sum"}));

}  // namespace
}  // namespace pmf::debugutilsteskor::test
