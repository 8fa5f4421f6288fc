// The SSIM computation over luma planes: the per-pixel window table and the two per-frame
// computations (canonical, and with both means fixed at 128). Plain C++, no GObject: the
// element, the tests and the benchmark call it over memory. A frame's rows are computed in
// bands on as many threads as the process has processors, with the results of one pass.
#pragma once

#include <cstdint>
#include <vector>

namespace pmf::videomeasure {

// The window of one pixel: picture columns x_window_start..x_window_end and rows
// y_window_start..y_window_end (inclusive); the weight of picture pixel (x, y) is the entry at
// row y_weight_start + y - y_window_start, column x_weight_start + x - x_window_start of the
// weights; element_summ is the sum of the weights of exactly the pixels inside the window.
struct SsimWindowCache {
  int x_window_start;
  int x_weight_start;
  int x_window_end;
  int y_window_start;
  int y_weight_start;
  int y_window_end;
  float element_summ;
};

enum class SsimWindowType { kFlat = 0, kGaussian = 1 };

// The weights and window table for one frame size and one set of window settings.
struct SsimWindows {
  int width = 0;
  int height = 0;
  int windowsize = 0;
  std::vector<float> weights;            // windowsize x windowsize, row by row
  std::vector<SsimWindowCache> windows;  // width x height, row by row
  float const1 = 6.5025f;                // (0.01 * 255)^2
  float const2 = 58.5225f;               // (0.03 * 255)^2

  bool empty() const { return windows.empty(); }
};

// Builds the table for a |width| x |height| picture. |windowsize| is 1..22, |sigma| positive.
SsimWindows build_ssim_windows(int windowsize, SsimWindowType type, float sigma, int width,
                               int height);

struct SsimStats {
  float mean;
  float lowest;
  float highest;
};

// Rows of luma and of the map are |width| rounded up to a multiple of 4 bytes.
inline int ssim_stride(int width) {
  return (width + 3) & ~3;
}

// The local weighted mean of every pixel of |org| (width x height floats).
void ssim_original_means(const SsimWindows &w, const std::uint8_t *org, float *means);

// Writes the map byte of every pixel into |out| and returns the frame's mean, lowest and
// highest local SSIM. The canonical form needs the original's means from
// ssim_original_means; the fixed-mean form takes both means as 128.
SsimStats ssim_canonical(const SsimWindows &w, const std::uint8_t *org, const float *org_means,
                         const std::uint8_t *mod, std::uint8_t *out);
SsimStats ssim_without_mu(const SsimWindows &w, const std::uint8_t *org, const std::uint8_t *mod,
                          std::uint8_t *out);

// The map byte of a local SSIM s: the low 8 bits of the integer part of 128 s + 127 (so -1
// stores 255).
inline std::uint8_t ssim_map_byte(float s) {
  return static_cast<std::uint8_t>(static_cast<int>(128 * s + 127));
}

}  // namespace pmf::videomeasure
