// Synthesised I420 frames for the patchdetect tests: a 24-patch chart on black.
#pragma once

#include "plugins-teskor/pmf/patchdetect/patchdetect_analysis.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pmf::patchdetect::test {

// The chart's reference colours (Y, U, V), row by row.
inline constexpr std::array<std::array<int, 3>, 24> kReference = {{
    {92, 119, 143},  {152, 115, 148}, {119, 146, 116}, {102, 112, 120}, {130, 149, 128},
    {161, 128, 91},  {135, 83, 170},  {97, 162, 120},  {113, 122, 173}, {77, 146, 141},
    {164, 77, 119},  {160, 70, 160},  {73, 168, 122},  {124, 103, 97},  {85, 118, 181},
    {182, 51, 149},  {112, 146, 170}, {109, 153, 72},  {225, 128, 128}, {188, 128, 128},
    {153, 128, 128}, {121, 128, 128}, {89, 128, 128},  {61, 128, 128},
}};

// An I420 frame of even size with tightly packed planes.
struct TestFrame {
  int width, height;
  std::vector<std::uint8_t> bytes;

  TestFrame(int w, int h, int y, int u, int v)
      : width(w), height(h), bytes(static_cast<size_t>(w * h + 2 * (w / 2) * (h / 2))) {
    std::fill(bytes.begin(), bytes.begin() + w * h, static_cast<std::uint8_t>(y));
    std::fill(bytes.begin() + w * h, bytes.begin() + w * h + (w / 2) * (h / 2),
              static_cast<std::uint8_t>(u));
    std::fill(bytes.begin() + w * h + (w / 2) * (h / 2), bytes.end(), static_cast<std::uint8_t>(v));
  }
  std::uint8_t *y() { return bytes.data(); }
  std::uint8_t *u() { return bytes.data() + width * height; }
  std::uint8_t *v() { return u() + (width / 2) * (height / 2); }
  Frame frame() { return {y(), width, u(), width / 2, v(), width / 2, width, height, 0}; }

  // A rectangle of even position and size in one colour.
  void fill(int x0, int y0, int w, int h, int yv, int uv, int vv) {
    for (int r = y0; r < y0 + h; r++)
      std::fill_n(y() + r * width + x0, w, static_cast<std::uint8_t>(yv));
    for (int r = y0 / 2; r < (y0 + h) / 2; r++) {
      std::fill_n(u() + r * (width / 2) + x0 / 2, w / 2, static_cast<std::uint8_t>(uv));
      std::fill_n(v() + r * (width / 2) + x0 / 2, w / 2, static_cast<std::uint8_t>(vv));
    }
  }
};

constexpr int kPitch = 48, kPatch = 40;

// A 352x256 black frame with the chart's top-left patch at (|x0|, |y0|): patch k shows
// reference colour k (|rotated|: 23 - k) with |dy| added to its luma; |same| paints every patch
// in one grey instead.
inline TestFrame chart_frame(int x0, int y0, int dy, bool rotated = false, bool same = false) {
  TestFrame f(352, 256, 16, 128, 128);
  for (int k = 0; k < 24; k++) {
    const auto &c = kReference[static_cast<size_t>(rotated ? 23 - k : k)];
    const int x = x0 + (k % 6) * kPitch, y = y0 + (k / 6) * kPitch;
    if (same)
      f.fill(x, y, kPatch, kPatch, 150, 128, 128);
    else
      f.fill(x, y, kPatch, kPatch, c[0] + dy, c[1], c[2]);
  }
  return f;
}

}  // namespace pmf::patchdetect::test
