// A sound card for programs under test: the default ALSA device of programs run with env() is
// the tests' paced card (tests/support/alsa), taking one format, channel count and rate, and
// writing what it plays to a file. Test programs that use it are compiled with
// PMF_ALSA_TEST_PLUGINS, the path of the card's plug-in library.
#pragma once

#include "tests/support/pmf_test_program.h"
#include "tests/support/pmf_test_tempdir.h"

#include <fstream>
#include <iterator>
#include <string>

#ifndef PMF_ALSA_TEST_PLUGINS
#error "PMF_ALSA_TEST_PLUGINS must name the tests' ALSA plug-in library"
#endif

namespace pmf::test {

class TestSoundCard {
 public:
  explicit TestSoundCard(const char *format = "S16_LE", int channels = 1, int rate = 44100) {
    dir_.write_file(".asoundrc", std::string("pcm_type.pmfpaced { lib \"") + PMF_ALSA_TEST_PLUGINS +
                                     "\" }\npcm.!default { type pmfpaced file \"" + played_path() +
                                     "\" format \"" + format + "\" channels " +
                                     std::to_string(channels) + " rate " + std::to_string(rate) +
                                     " }\n");
  }

  // The environment changes that make the card a program's default device.
  EnvChanges env() const { return {{"HOME", dir_.path()}}; }
  // Where the card writes what it plays.
  std::string played_path() const { return dir_.path("played.raw"); }
  // What it played so far.
  std::string played() const {
    std::ifstream in(played_path(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  const TempDir &dir() const { return dir_; }

 private:
  TempDir dir_;
};

// |bytes| of 16-bit samples without the silent samples before and after the sound.
inline std::string without_silence(const std::string &bytes) {
  size_t first = 0, last = bytes.size() & ~static_cast<size_t>(1);
  while (first + 1 < last && bytes[first] == 0 && bytes[first + 1] == 0)
    first += 2;
  while (last >= first + 2 && bytes[last - 1] == 0 && bytes[last - 2] == 0)
    last -= 2;
  return bytes.substr(first, last - first);
}

}  // namespace pmf::test
