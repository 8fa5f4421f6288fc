// Media for the xvid tests: I420 frames drawn here, ffmpeg runs on files in a temporary
// directory, MPEG-4 streams cut at their picture start codes, and picture comparison.
#pragma once

#include <glib.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/pmf_test_bytes.h"
#include "tests/support/pmf_test_program.h"

namespace pmf::xvid::test {

using Bytes = std::vector<guint8>;

inline std::string program(const char *name) {
  gchar *path = g_find_program_in_path(name);
  std::string out = path ? path : name;
  g_free(path);
  return out;
}

inline void run_ffmpeg(std::vector<std::string> args) {
  args.insert(args.begin(), {program("ffmpeg"), "-hide_banner", "-loglevel", "error", "-y"});
  pmf::test::ProgramRun run = pmf::test::run_program(args, {});
  ASSERT_EQ(run.exit_status, 0) << run.err;
}

// Frame |n| of a moving picture, I420 at |width| x |height| (even sizes).
inline Bytes i420_frame(int width, int height, int n) {
  Bytes frame(width * height * 3 / 2);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      frame[y * width + x] = guint8(16 + ((x + 2 * n) * 3 + y * 2) % 200);
  guint8 *u = frame.data() + width * height, *v = u + width * height / 4;
  for (int y = 0; y < height / 2; ++y)
    for (int x = 0; x < width / 2; ++x) {
      u[y * width / 2 + x] = guint8(96 + (x + n) % 64);
      v[y * width / 2 + x] = guint8(160 - (y + n) % 64);
    }
  return frame;
}

// PSNR in dB of |a| against |b| over their common length.
inline double psnr(const guint8 *a, const guint8 *b, std::size_t size) {
  double sum = 0;
  for (std::size_t i = 0; i < size; ++i)
    sum += double(a[i] - b[i]) * double(a[i] - b[i]);
  if (sum == 0)
    return 99;
  return 10 * std::log10(255.0 * 255.0 * double(size) / sum);
}

// |stream| cut before each picture start code (00 00 01 B6); the headers stay with the first
// picture.
inline std::vector<Bytes> cut_pictures(const Bytes &stream) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i + 3 < stream.size(); ++i)
    if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1 && stream[i + 3] == 0xb6)
      starts.push_back(i);
  std::vector<Bytes> pictures;
  for (std::size_t k = 0; k < starts.size(); ++k) {
    const std::size_t begin = k == 0 ? 0 : starts[k];
    const std::size_t end = k + 1 < starts.size() ? starts[k + 1] : stream.size();
    pictures.emplace_back(stream.begin() + begin, stream.begin() + end);
  }
  return pictures;
}

}  // namespace pmf::xvid::test
