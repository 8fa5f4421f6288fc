// The Vorbis files of the vorbis module's tests: oggenc's encoding of a tone, with comments.
#pragma once

#include <string>

#include "tests/support/pmf_test_codecs.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::vorbis::test {

// A stereo 44.1 kHz Vorbis file of |seconds| with a title, an artist and an unmapped comment.
inline std::string make_vorbis_file(const pmf::test::TempDir &dir, double seconds = 1.5) {
  const std::string wav = dir.path("tone.wav"), ogg = dir.path("tone.ogg");
  pmf::test::make_test_audio(wav, 44100, seconds);
  pmf::test::run_tool({"oggenc", "-Q", "-q", "3", "-t", "A Title", "-a", "Someone", "-c",
                       "MOOD=calm", "-o", ogg, wav});
  return ogg;
}

}  // namespace pmf::vorbis::test
