// A Video CD made at test time: ffmpeg writes a short MPEG-1 program stream for a PAL Video
// CD, vcdimager puts it on a disc image of raw 2352-byte sectors with a cue sheet.
#pragma once

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/pmf_test_program.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::cdxaparse::test {

using Bytes = std::vector<guint8>;

inline Bytes read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void write_file(const std::string &path, const Bytes &bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

// Whether |needle| stands in |haystack| byte for byte.
inline bool contains(const Bytes &haystack, const Bytes &needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
         haystack.end();
}

struct VideoCd {
  Bytes mpeg;   // what ffmpeg wrote
  Bytes image;  // the whole disc, raw sectors
  std::string image_path;
  std::string cue_path;
  guint track_start = 0;  // the first sector of the MPEG track (its index 01)
};

// Makes the disc in |dir|: |seconds| of test pictures and a tone.
inline VideoCd make_video_cd(const pmf::test::TempDir &dir, int seconds = 1) {
  VideoCd vcd;
  const std::string mpeg = dir.path("movie.mpg");
  pmf::test::ProgramRun run = pmf::test::run_program(
      {PMF_TEST_FFMPEG, "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
       "testsrc=size=352x288:rate=25", "-f", "lavfi", "-i", "sine=sample_rate=44100", "-t",
       std::to_string(seconds), "-target", "pal-vcd", mpeg},
      {});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  vcd.image_path = dir.path("videocd.bin");
  vcd.cue_path = dir.path("videocd.cue");
  run = pmf::test::run_program(
      {PMF_TEST_VCDIMAGER, "-t", "vcd2", "-c", vcd.cue_path, "-b", vcd.image_path, mpeg}, {});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  vcd.mpeg = read_file(mpeg);
  vcd.image = read_file(vcd.image_path);
  // "INDEX 01 mm:ss:ff" of the second track in the cue sheet.
  const Bytes cue = read_file(vcd.cue_path);
  const std::string text(cue.begin(), cue.end());
  const std::size_t track = text.find("TRACK 02");
  const std::size_t index = text.find("INDEX 01", track);
  EXPECT_NE(index, std::string::npos) << text;
  guint m = 0, s = 0, f = 0;
  EXPECT_EQ(sscanf(text.c_str() + index, "INDEX 01 %u:%u:%u", &m, &s, &f), 3);
  vcd.track_start = m * 4500 + s * 75 + f;
  return vcd;
}

// The MPEG track's sectors of |vcd| wrapped as a RIFF/CDXA file: a 44-byte header ("RIFF",
// "CDXA", a 16-byte "fmt " chunk, the "data" chunk header), then the sectors as they are.
inline Bytes cdxa_file(const VideoCd &vcd) {
  Bytes sectors(vcd.image.begin() + long(vcd.track_start) * 2352, vcd.image.end());
  Bytes out;
  auto put = [&](const char *text) { out.insert(out.end(), text, text + 4); };
  auto put32 = [&](guint32 v) {
    for (int i = 0; i < 4; ++i)
      out.push_back(guint8(v >> (8 * i)));
  };
  put("RIFF");
  put32(guint32(36 + sectors.size()));
  put("CDXA");
  put("fmt ");
  put32(16);
  out.insert(out.end(), 16, 0);
  put("data");
  put32(guint32(sectors.size()));
  out.insert(out.end(), sectors.begin(), sectors.end());
  return out;
}

}  // namespace pmf::cdxaparse::test
