// VP8 frames that vpxenc writes at test time, read back from its IVF file.
#pragma once

#include <glib.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/pmf_test_program.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::rtpvp8::test {

using Bytes = std::vector<guint8>;

// The frames of an IVF file's bytes (32-byte file header, 12-byte frame headers).
inline std::vector<Bytes> ivf_frames(const Bytes &file) {
  std::vector<Bytes> frames;
  std::size_t pos = 32;
  while (file.size() >= 12 && pos <= file.size() - 12) {
    const std::size_t size = std::size_t(file[pos]) | std::size_t(file[pos + 1]) << 8 |
                             std::size_t(file[pos + 2]) << 16 | std::size_t(file[pos + 3]) << 24;
    pos += 12;
    if (size > file.size() - pos)
      break;
    frames.emplace_back(file.begin() + std::ptrdiff_t(pos),
                        file.begin() + std::ptrdiff_t(pos + size));
    pos += size;
  }
  return frames;
}

// An IVF file (as bytes) holding |frames| of a |width| x |height| picture at 30 frames a
// second.
inline std::string ivf_file(const std::vector<Bytes> &frames, int width, int height) {
  std::string ivf = "DKIF";
  const auto le = [&ivf](guint64 v, int n) {
    for (int i = 0; i < n; ++i)
      ivf.push_back(char(v >> (8 * i)));
  };
  le(0, 2);   // version
  le(32, 2);  // header size
  ivf += "VP80";
  le(guint64(width), 2);
  le(guint64(height), 2);
  le(30, 4);  // rate
  le(1, 4);   // scale
  le(frames.size(), 4);
  le(0, 4);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    le(frames[i].size(), 4);
    le(i, 8);  // pts
    ivf.append(frames[i].begin(), frames[i].end());
  }
  return ivf;
}

// |count| frames of ffmpeg's test picture at |size| ("WxH"), encoded by vpxenc with 2^|token_parts|
// DCT partitions; |error| says what failed when the result is empty.
inline std::vector<Bytes> vpxenc_frames(int token_parts, int count, const std::string &size,
                                        std::string *error) {
  pmf::test::TempDir dir;
  const std::string pictures = dir.path("in.y4m");
  const std::string file = dir.path("out.ivf");
  pmf::test::ProgramRun pics = pmf::test::run_program(
      {PMF_TEST_FFMPEG, "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
       "testsrc=size=" + size + ":rate=30", "-frames:v", std::to_string(count), "-pix_fmt",
       "yuv420p", "-f", "yuv4mpegpipe", pictures},
      {});
  if (pics.exit_status != 0) {
    *error = pics.err;
    return {};
  }
  pmf::test::ProgramRun enc =
      pmf::test::run_program({PMF_TEST_VPXENC, "--codec=vp8", "--ivf", "-q", "--auto-alt-ref=0",
                              "--token-parts=" + std::to_string(token_parts),
                              "--target-bitrate=2000", "-o", file, pictures},
                             {});
  if (enc.exit_status != 0) {
    *error = enc.err;
    return {};
  }
  std::ifstream in(file, std::ios::binary);
  const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return ivf_frames(bytes);
}

}  // namespace pmf::rtpvp8::test
