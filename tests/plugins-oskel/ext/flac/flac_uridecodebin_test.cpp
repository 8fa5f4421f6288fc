// A FLAC file through uridecodebin: type-found and decoded by flacdec to raw audio.
#include <gtest/gtest.h>

#include "tests/support/pmf_test_codecs.h"
#include "tests/support/pmf_test_tempdir.h"
#include "tests/support/pmf_test_uridecode.h"

namespace pmf::flac::test {
namespace {

TEST(FlacThroughUriDecodeBin, ComesOutAsRawAudio) {
  pmf::test::TempDir dir;
  const std::string wav = dir.path("in.wav"), flac = dir.path("in.flac");
  pmf::test::make_test_audio(wav, 44100, 1.0);
  pmf::test::run_tool({"flac", "-s", "-f", "-o", flac, wav});
  EXPECT_EQ(pmf::test::uridecode_caps(flac).rfind("audio/x-raw-int", 0), 0u);
}

}  // namespace
}  // namespace pmf::flac::test
