// TTA files for the tests of the tta module, written by ffmpeg at test time, and ffmpeg's own
// decoding of them.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include <pmf/cxx/bytecursor.h>

#include "plugins-teskor/pmf/tta/ttaformat.h"
#include "tests/support/pmf_test_program.h"

namespace pmf::tta::test {

using Bytes = std::vector<guint8>;

// What a file holds: the encoder's sample format (u8, s16, s32 for 24 bits), its width in
// bits, channels, rate and samples per channel.
struct TtaFormat {
  const char *name;
  const char *sample_fmt;
  int bits;
  int channels;
  int rate;
  long samples;
};

inline void PrintTo(const TtaFormat &format, std::ostream *os) {
  *os << format.name;
}

inline Bytes read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Encodes |format.samples| samples per channel of pink noise over a tone into |path|.
inline void encode_tta(const TtaFormat &format, const std::string &path) {
  const std::string source =
      "anoisesrc=r=" + std::to_string(format.rate) + ":c=pink:a=0.3:seed=7:d=30";
  pmf::test::ProgramRun run = pmf::test::run_program(
      {PMF_TEST_FFMPEG, "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", source,
       "-af", "atrim=end_sample=" + std::to_string(format.samples), "-ac",
       std::to_string(format.channels), "-sample_fmt", format.sample_fmt, "-c:a", "tta", path},
      {});
  ASSERT_EQ(run.exit_status, 0) << run.err;
}

// ffmpeg's decoding of |path| as signed little-endian samples of |bits| bits.
inline Bytes ffmpeg_decode(const std::string &path, int bits) {
  const std::string raw = path + ".raw";
  const char *format = bits == 8 ? "s8" : bits == 16 ? "s16le" : "s24le";
  pmf::test::ProgramRun run = pmf::test::run_program(
      {PMF_TEST_FFMPEG, "-hide_banner", "-loglevel", "error", "-y", "-i", path, "-f", format, raw},
      {});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  return read_file(raw);
}

}  // namespace pmf::tta::test
