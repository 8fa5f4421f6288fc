// AAC in MP4 with an edit list that starts the track after the encoder's priming: ffmpeg's
// file (1024 samples before the start) and a copy with the edit's media time moved to 2112 (as
// other encoders write: two whole frames and 64 samples of the third before the start).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/pmf_test_bytes.h"
#include "tests/support/pmf_test_codecs.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::test {

// The two files, made in |dir|: ffmpeg's and the one primed with 2112 samples.
inline std::vector<std::string> make_primed_aac_files(TempDir &dir) {
  const std::string made = dir.path("priming1024.m4a");
  run_ffmpeg_tool({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100", "-t", "0.5", "-ac",
                   "2", "-c:a", "aac", made});
  Bytes bytes = read_file(made);
  const std::string elst = "elst";
  const auto at = std::search(bytes.begin(), bytes.end(), elst.begin(), elst.end());
  // Version 0, one entry: its segment duration, then the media time.
  EXPECT_LT(at + 20, bytes.end());
  if (at + 20 >= bytes.end())
    return {made};
  EXPECT_EQ(at[4], 0);
  EXPECT_EQ(at[11], 1);
  EXPECT_EQ((at[16] << 24) | (at[17] << 16) | (at[18] << 8) | at[19], 1024);
  at[18] = 2112 >> 8;
  at[19] = 2112 & 0xff;
  const std::string moved = dir.path("priming2112.m4a");
  std::ofstream(moved, std::ios::binary)
      .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
  return {made, moved};
}

}  // namespace pmf::test
