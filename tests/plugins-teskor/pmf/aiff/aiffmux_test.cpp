// aiffmux through its module: what it writes, ffmpeg and aiffparse read back sample for sample,
// in each sample width.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/pmf_test_launch.h"
#include "tests/support/pmf_test_program.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::aiff::test {
namespace {

// Binary mode keeps every byte as it is on disk. A file that cannot be opened reads as an empty
// string, not as an error, so callers have to check the size or the content.
std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct WidthCase {
  int width;
  const char *ffmpeg_format;  // ffmpeg's name of the samples
};

class AiffMuxWidth : public ::testing::TestWithParam<WidthCase> {};

// The same source description is launched twice, once straight into a file and once through
// aiffmux. This works because the tone and the buffer counts are fixed, so the first run serves as
// the reference for both decoders.
TEST_P(AiffMuxWidth, FfmpegAndAiffparseReadBackTheSamples) {
  const WidthCase &c = GetParam();
  pmf::test::TempDir dir;
  // Endianness 4321 is big-endian, the byte order of the "be" formats asked of ffmpeg, so the
  // files can be compared without swapping bytes.
  const std::string source =
      "audiotestsrc num-buffers=10 samplesperbuffer=1000 wave=sine ! audioconvert ! "
      "audio/x-raw-int,channels=2,rate=44100,signed=true,endianness=4321,width=" +
      std::to_string(c.width) + ",depth=" + std::to_string(c.width);
  const std::string raw = dir.path("source.raw");
  ASSERT_EQ(pmf::test::LaunchPipeline(source + " ! filesink location=" + raw).play_to_end(), "");
  const std::string samples = read_file(raw);
  // Ten buffers of 1000 stereo samples: 60000 bytes at width 24, for example. Without this check,
  // two empty files would compare equal further down.
  ASSERT_EQ(samples.size(), 10u * 1000u * 2u * unsigned(c.width / 8));

  const std::string aiff = dir.path("muxed.aiff");
  ASSERT_EQ(
      pmf::test::LaunchPipeline(source + " ! aiffmux ! filesink location=" + aiff).play_to_end(),
      "");
  const std::string decoded = dir.path("decoded.raw");
  const pmf::test::ProgramRun ffmpeg =
      pmf::test::run_program({"/usr/bin/ffmpeg", "-nostdin", "-loglevel", "error", "-i", aiff, "-f",
                              c.ffmpeg_format, decoded},
                             {});
  ASSERT_EQ(ffmpeg.exit_status, 0) << ffmpeg.err;
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing thousands of raw bytes.
  EXPECT_TRUE(read_file(decoded) == samples);

  const std::string parsed = dir.path("parsed.raw");
  ASSERT_EQ(pmf::test::LaunchPipeline("filesrc location=" + aiff +
                                      " ! aiffparse ! filesink location=" + parsed)
                .play_to_end(),
            "");
  EXPECT_TRUE(read_file(parsed) == samples);
}

INSTANTIATE_TEST_SUITE_P(Widths, AiffMuxWidth,
                         ::testing::Values(WidthCase{8, "s8"}, WidthCase{16, "s16be"},
                                           WidthCase{24, "s24be"}, WidthCase{32, "s32be"}),
                         [](const ::testing::TestParamInfo<WidthCase> &info) {
                           // The names come out as "S8" to "S32".
                           return "S" + std::to_string(info.param.width);
                         });

}  // namespace
}  // namespace pmf::aiff::test
