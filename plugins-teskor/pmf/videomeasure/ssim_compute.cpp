// The SSIM window table and per-frame computations.

#include "plugins-teskor/pmf/videomeasure/ssim_compute.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace pmf::videomeasure {

namespace {

constexpr double kSqrtTwoPi = 2.5066282746310002;

float weight_at(SsimWindowType type, float sigma, int dx, int dy) {
  if (type == SsimWindowType::kFlat)
    return 1.0f;
  const float d = static_cast<float>(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
  return static_cast<float>(std::exp(-(d * d) / (2.0 * sigma * sigma)) / (sigma * kSqrtTwoPi));
}

// The weight of picture pixel (x, y) in window |c|.
inline const float *weight_row(const SsimWindows &w, const SsimWindowCache &c, int y) {
  return w.weights.data() + (c.y_weight_start + y - c.y_window_start) * w.windowsize +
         c.x_weight_start;
}

// Minimum, maximum and single-precision sum of the local values, as the map is written.
struct Accumulator {
  float lowest = FLT_MAX;
  float highest = -FLT_MAX;
  float sum = 0;

  void add(float s) {
    lowest = std::min(lowest, s);
    highest = std::max(highest, s);
    sum += s;
  }
  SsimStats stats(const SsimWindows &w) const {
    return {sum / static_cast<float>(w.width * w.height), lowest, highest};
  }
};

// The local SSIM from the means and the weighted sums of squared deviations and products.
inline float local_ssim(const SsimWindows &w, float mu_num, float mu_den, double so, double sm,
                        double som, float summ) {
  const double var_o = so / summ;
  const double var_m = sm / summ;
  const double cov = som / summ;
  const double s = (mu_num * (2 * cov + w.const2)) / (mu_den * (var_o + var_m + w.const2));
  return static_cast<float>(s);
}

// The weighted sums of squared deviations from the means and of their products over the
// window of |c|; each product in single precision, added in double precision.
struct Deviations {
  double so = 0, sm = 0, som = 0;
};

inline Deviations deviations(const SsimWindows &w, const SsimWindowCache &c,
                             const std::uint8_t *org, const std::uint8_t *mod, float mu_o,
                             float mu_m) {
  const int stride = ssim_stride(w.width);
  Deviations d;
  for (int iy = c.y_window_start; iy <= c.y_window_end; iy++) {
    const float *wt = weight_row(w, c, iy);
    const std::uint8_t *o = org + static_cast<size_t>(iy) * stride;
    const std::uint8_t *m = mod + static_cast<size_t>(iy) * stride;
    for (int ix = c.x_window_start; ix <= c.x_window_end; ix++) {
      const float weight = wt[ix - c.x_window_start];
      const float d_o = o[ix] - mu_o;
      const float d_m = m[ix] - mu_m;
      d.so += weight * d_o * d_o;
      d.sm += weight * d_m * d_m;
      d.som += weight * d_o * d_m;
    }
  }
  return d;
}

}  // namespace

SsimWindows build_ssim_windows(int windowsize, SsimWindowType type, float sigma, int width,
                               int height) {
  SsimWindows w;
  w.width = width;
  w.height = height;
  w.windowsize = windowsize;
  const int ws = windowsize;
  const int e = ws % 2 == 0 ? 1 : 0;
  const int h = ws / 2;

  w.weights.resize(static_cast<size_t>(ws) * ws);
  float total = 0;
  for (int i = 0; i < ws; i++) {
    for (int j = 0; j < ws; j++) {
      const float wt = weight_at(type, sigma, j + e - h, i + e - h);
      w.weights[static_cast<size_t>(i) * ws + j] = wt;
      total += wt;
    }
  }

  w.windows.resize(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      SsimWindowCache &c = w.windows[static_cast<size_t>(y) * width + x];
      const int left = x + e - h, right = x + h, top = y + e - h, bottom = y + h;
      c.x_window_start = std::max(left, 0);
      c.x_weight_start = std::max(-left, 0);
      c.x_window_end = std::min(right, width - 1);
      c.y_window_start = std::max(top, 0);
      c.y_weight_start = std::max(-top, 0);
      c.y_window_end = std::min(bottom, height - 1);
      const int cols = c.x_window_end - c.x_window_start + 1;
      const int rows = c.y_window_end - c.y_window_start + 1;
      if (cols == ws && rows == ws) {
        c.element_summ = total;
        continue;
      }
      float summ = 0;
      for (int i = 0; i < rows; i++) {
        const float *row = w.weights.data() + (c.y_weight_start + i) * ws + c.x_weight_start;
        for (int j = 0; j < cols; j++)
          summ += row[j];
      }
      c.element_summ = summ;
    }
  }
  return w;
}

void ssim_original_means(const SsimWindows &w, const std::uint8_t *org, float *means) {
  const int stride = ssim_stride(w.width);
  for (int y = 0; y < w.height; y++) {
    for (int x = 0; x < w.width; x++) {
      const SsimWindowCache &c = w.windows[static_cast<size_t>(y) * w.width + x];
      float sum = 0;
      for (int iy = c.y_window_start; iy <= c.y_window_end; iy++) {
        const float *wt = weight_row(w, c, iy);
        const std::uint8_t *o = org + static_cast<size_t>(iy) * stride;
        for (int ix = c.x_window_start; ix <= c.x_window_end; ix++)
          sum += wt[ix - c.x_window_start] * o[ix];
      }
      means[static_cast<size_t>(y) * w.width + x] = sum / c.element_summ;
    }
  }
}

SsimStats ssim_canonical(const SsimWindows &w, const std::uint8_t *org, const float *org_means,
                         const std::uint8_t *mod, std::uint8_t *out) {
  const int stride = ssim_stride(w.width);
  Accumulator acc;
  for (int y = 0; y < w.height; y++) {
    for (int x = 0; x < w.width; x++) {
      const SsimWindowCache &c = w.windows[static_cast<size_t>(y) * w.width + x];
      const float mu_o = org_means[static_cast<size_t>(y) * w.width + x];
      float mu_m = 0;
      for (int iy = c.y_window_start; iy <= c.y_window_end; iy++) {
        const float *wt = weight_row(w, c, iy);
        const std::uint8_t *m = mod + static_cast<size_t>(iy) * stride;
        for (int ix = c.x_window_start; ix <= c.x_window_end; ix++)
          mu_m += wt[ix - c.x_window_start] * m[ix];
      }
      mu_m = mu_m / c.element_summ;

      const Deviations d = deviations(w, c, org, mod, mu_o, mu_m);
      const float mu_num = 2 * mu_o * mu_m + w.const1;
      const float mu_den = mu_o * mu_o + mu_m * mu_m + w.const1;
      const float s = local_ssim(w, mu_num, mu_den, d.so, d.sm, d.som, c.element_summ);
      out[static_cast<size_t>(y) * stride + x] = ssim_map_byte(s);
      acc.add(s);
    }
  }
  return acc.stats(w);
}

SsimStats ssim_without_mu(const SsimWindows &w, const std::uint8_t *org,
                          const std::uint8_t *mod, std::uint8_t *out) {
  const int stride = ssim_stride(w.width);
  const float mu_term = w.const1 + 32768.0f;
  Accumulator acc;
  for (int y = 0; y < w.height; y++) {
    for (int x = 0; x < w.width; x++) {
      const SsimWindowCache &c = w.windows[static_cast<size_t>(y) * w.width + x];
      const Deviations d = deviations(w, c, org, mod, 128.0f, 128.0f);
      const float s = local_ssim(w, mu_term, mu_term, d.so, d.sm, d.som, c.element_summ);
      out[static_cast<size_t>(y) * stride + x] = ssim_map_byte(s);
      acc.add(s);
    }
  }
  return acc.stats(w);
}

}  // namespace pmf::videomeasure
