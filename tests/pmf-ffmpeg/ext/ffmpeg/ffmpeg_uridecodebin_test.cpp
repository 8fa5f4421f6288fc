// MP3 and PNG files through uridecodebin: type-found, parsed where a parser takes them, and
// decoded to raw media with no decoder found missing.
#include <gtest/gtest.h>

#include "tests/support/pmf_test_codecs.h"
#include "tests/support/pmf_test_tempdir.h"
#include "tests/support/pmf_test_uridecode.h"

namespace pmf::ffmpeg::test {
namespace {

TEST(FFMpegThroughUriDecodeBin, MP3AndPNGComeOutRaw) {
  pmf::test::TempDir dir;
  const struct {
    const char *file;
    std::vector<std::string> make;  // ffmpeg's arguments before the output file
    const char *raw;                // what the decoded caps begin with
  } rows[] = {
      {"in.mp3",
       {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=0.5", "-c:a",
        "libmp3lame"},
       "audio/x-raw-"},
      {"in.png", {"-f", "lavfi", "-i", "testsrc=size=64x48", "-frames:v", "1"}, "video/x-raw-"},
  };
  for (const auto &row : rows) {
    std::vector<std::string> argv = row.make;
    argv.push_back(dir.path(row.file));
    pmf::test::run_ffmpeg_tool(argv);
    EXPECT_EQ(pmf::test::uridecode_caps(dir.path(row.file)).rfind(row.raw, 0), 0u) << row.file;
  }
}

}  // namespace
}  // namespace pmf::ffmpeg::test
