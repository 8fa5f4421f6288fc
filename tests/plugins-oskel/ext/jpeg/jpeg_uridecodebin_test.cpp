// A JPEG file through uridecodebin: type-found and decoded by jpegdec to raw video.
#include <gtest/gtest.h>

#include "tests/support/pmf_test_codecs.h"
#include "tests/support/pmf_test_tempdir.h"
#include "tests/support/pmf_test_uridecode.h"

namespace pmf::jpeg::test {
namespace {

TEST(JpegThroughUriDecodeBin, ComesOutAsRawVideo) {
  pmf::test::TempDir dir;
  const std::string ppm = dir.path("in.ppm"), jpg = dir.path("in.jpg");
  pmf::test::run_ffmpeg_tool({"-f", "lavfi", "-i", "testsrc=size=64x48", "-frames:v", "1", ppm});
  pmf::test::run_tool({"cjpeg", "-outfile", jpg, ppm});
  EXPECT_EQ(pmf::test::uridecode_caps(jpg).rfind("video/x-raw-yuv", 0), 0u);
}

}  // namespace
}  // namespace pmf::jpeg::test
