// Frames for the cog element tests: ffmpeg's testsrc2 picture in a raw layout, made once per
// process at test time, and plain-C++ reference filters on planes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <pmf/video/video.h>

#include "tests/support/pmf_test_program.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::cog::test {

// One testsrc2 frame of |width| x |height| in ffmpeg's |pix_fmt| (planes packed without
// padding); empty when ffmpeg is missing or fails. |also| names more pix_fmts of the same size
// that the same ffmpeg run makes for later calls (one start of ffmpeg instead of several).
inline const std::string &testsrc2(int width, int height, const std::string &pix_fmt,
                                   const std::vector<std::string> &also = {}) {
  static std::map<std::string, std::string> frames;
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  auto it = frames.find(size + pix_fmt);
  if (it != frames.end())
    return it->second;
  pmf::test::TempDir dir;
  std::vector<std::string> fmts = {pix_fmt};
  for (const std::string &f : also)
    if (std::find(fmts.begin(), fmts.end(), f) == fmts.end())
      fmts.push_back(f);
  std::vector<std::string> argv = {
      PMF_TEST_FFMPEG, "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=1"};
  for (const std::string &f : fmts) {
    for (const char *a : {"-frames:v", "1", "-pix_fmt"})
      argv.push_back(a);
    argv.push_back(f);
    argv.push_back("-f");
    argv.push_back("rawvideo");
    argv.push_back(dir.path(f + ".raw"));
  }
  const bool ok = pmf::test::run_program(argv, {}).exit_status == 0;
  for (const std::string &f : fmts) {
    gchar *contents = nullptr;
    gsize length = 0;
    std::string data;
    if (ok && g_file_get_contents(dir.path(f + ".raw").c_str(), &contents, &length, nullptr))
      data.assign(contents, length);
    g_free(contents);
    frames[size + f] = data;
  }
  return frames[size + pix_fmt];
}

// An 8-bit plane.
struct Plane {
  int width = 0, height = 0;
  std::vector<int> s;
  int at(int x, int y) const {
    return s[static_cast<size_t>(std::clamp(y, 0, height - 1)) * width +
             std::clamp(x, 0, width - 1)];
  }
};

inline Plane plane_of(const std::uint8_t *data, int width, int height, int stride) {
  Plane p{width, height, {}};
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++)
      p.s.push_back(data[static_cast<size_t>(y) * stride + x]);
  return p;
}

// The three planes of an I420 picture laid out as ffmpeg writes yuv420p (and the cog wrap reads
// it when the widths are multiples of 8).
inline std::vector<Plane> i420_planes(const std::uint8_t *data, int w, int h) {
  const int cw = (w + 1) / 2, ch = (h + 1) / 2;
  return {plane_of(data, w, h, w), plane_of(data + w * h, cw, ch, cw),
          plane_of(data + w * h + cw * ch, cw, ch, cw)};
}

// The three planes of an I420 picture in the framework's layout (rows rounded up to 4 bytes).
inline std::vector<Plane> i420_frame_planes(const std::uint8_t *data, int w, int h) {
  std::vector<Plane> planes;
  for (int c = 0; c < 3; c++) {
    planes.push_back(
        plane_of(data + pmf_video_format_get_component_offset(PMF_VIDEO_FORMAT_I420, c, w, h),
                 pmf_video_format_get_component_width(PMF_VIDEO_FORMAT_I420, c, w),
                 pmf_video_format_get_component_height(PMF_VIDEO_FORMAT_I420, c, h),
                 pmf_video_format_get_row_stride(PMF_VIDEO_FORMAT_I420, c, w)));
  }
  return planes;
}

// Co-sited 1-2-1 horizontal 2:1 reduction.
inline Plane reduce_horiz_cosite(const Plane &p) {
  Plane o{p.width / 2, p.height, {}};
  for (int y = 0; y < p.height; y++) {
    for (int l = 0; l < o.width; l++) {
      o.s.push_back(l == 0
                        ? (p.width > 1 ? (3 * p.at(0, y) + p.at(1, y) + 2) >> 2 : p.at(0, y))
                        : (p.at(2 * l - 1, y) + 2 * p.at(2 * l, y) + p.at(2 * l + 1, y) + 2) >> 2);
    }
  }
  return o;
}

// Half-site vertical 2:1 reduction with 4 taps (6, 26, 26, 6) or 2 taps (rounded average).
inline Plane reduce_vert_halfsite(const Plane &p, int taps, int height) {
  Plane o{p.width, height, {}};
  for (int i = 0; i < height; i++) {
    for (int x = 0; x < p.width; x++) {
      if (taps == 2) {
        o.s.push_back((p.at(x, 2 * i) + p.at(x, 2 * i + 1) + 1) >> 1);
      } else {
        o.s.push_back(std::clamp((6 * p.at(x, 2 * i - 1) + 26 * p.at(x, 2 * i) +
                                  26 * p.at(x, 2 * i + 1) + 6 * p.at(x, 2 * i + 2) + 32) >>
                                     6,
                                 0, 255));
      }
    }
  }
  return o;
}

inline double psnr(const Plane &a, const Plane &b) {
  double sum = 0;
  for (size_t k = 0; k < a.s.size(); k++)
    sum += double(a.s[k] - b.s[k]) * (a.s[k] - b.s[k]);
  if (sum == 0)
    return INFINITY;
  return 10 * std::log10(255.0 * 255.0 * a.s.size() / sum);
}

}  // namespace pmf::cog::test
