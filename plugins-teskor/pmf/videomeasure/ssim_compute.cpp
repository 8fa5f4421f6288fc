// The SSIM window table and per-frame computations.

#include "plugins-teskor/pmf/videomeasure/ssim_compute.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The columns [x_begin, x_end) of a row whose windows lie wholly inside the picture, or an
// empty range when row |y| has none.
struct InteriorColumns {
  int x_begin = 0, x_end = 0;
};

InteriorColumns interior_columns(const SsimWindows &w, int y) {
  const int ws = w.windowsize;
  const int e = ws % 2 == 0 ? 1 : 0;
  const int h = ws / 2;
  if (y + e - h < 0 || y + h > w.height - 1)
    return {};
  const int begin = h - e, end = w.width - h;
  return end > begin ? InteriorColumns{begin, end} : InteriorColumns{};
}

#if defined(__SSE2__)
// Pixels whose windows lie wholly inside the picture share one window shape, so four
// neighbours of a row go through the window together in the lanes of SSE2 registers: every
// pixel still forms and adds its own terms in the order of the per-pixel code above (window
// rows, then columns; products in single precision added in single or double precision), only
// side by side, so the results are the same to the bit. Pixels nearer the edges take the
// per-pixel code. The luma is read as floats, converted once per frame (exactly).
constexpr int kBlock = 4;

struct BlockDeviations {
  __m128d so_lo, so_hi, sm_lo, sm_hi, som_lo, som_hi;  // pixels 0-1 and 2-3
};

// The plane of |w|'s size as floats, rows of the luma stride.
std::vector<float> float_plane(const SsimWindows &w, const std::uint8_t *plane) {
  std::vector<float> f(static_cast<size_t>(ssim_stride(w.width)) * w.height);
  for (size_t i = 0; i < f.size(); i++)
    f[i] = plane[i];
  return f;
}

// The weighted sums of the window of pixels x..x + 3 of row y (all interior), each in single
// precision, like the per-pixel sums.
inline __m128 block_sums(const SsimWindows &w, const float *plane, int x, int y) {
  const int stride = ssim_stride(w.width);
  const SsimWindowCache &c = w.windows[static_cast<size_t>(y) * w.width + x];
  __m128 acc = _mm_setzero_ps();
  for (int iy = c.y_window_start; iy <= c.y_window_end; iy++) {
    const float *wt = weight_row(w, c, iy);
    const float *row = plane + static_cast<size_t>(iy) * stride + c.x_window_start;
    for (int j = 0; j < w.windowsize; j++)
      acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(wt[j]), _mm_loadu_ps(row + j)));
  }
  return acc;
}

inline __m128d low_half(__m128 v) {
  return _mm_cvtps_pd(v);
}
inline __m128d high_half(__m128 v) {
  return _mm_cvtps_pd(_mm_movehl_ps(v, v));
}

// The deviations of pixels x..x + 3 of row y (all interior) from their means.
inline void block_deviations(const SsimWindows &w, const float *org, const float *mod, int x,
                             int y, __m128 mu_o, __m128 mu_m, Deviations *out) {
  const int stride = ssim_stride(w.width);
  const SsimWindowCache &c = w.windows[static_cast<size_t>(y) * w.width + x];
  __m128d so_lo = _mm_setzero_pd(), so_hi = so_lo, sm_lo = so_lo, sm_hi = so_lo,
          som_lo = so_lo, som_hi = so_lo;
  for (int iy = c.y_window_start; iy <= c.y_window_end; iy++) {
    const float *wt = weight_row(w, c, iy);
    const float *o = org + static_cast<size_t>(iy) * stride + c.x_window_start;
    const float *m = mod + static_cast<size_t>(iy) * stride + c.x_window_start;
    for (int j = 0; j < w.windowsize; j++) {
      const __m128 weight = _mm_set1_ps(wt[j]);
      const __m128 d_o = _mm_sub_ps(_mm_loadu_ps(o + j), mu_o);
      const __m128 d_m = _mm_sub_ps(_mm_loadu_ps(m + j), mu_m);
      const __m128 wd_o = _mm_mul_ps(weight, d_o);
      const __m128 so = _mm_mul_ps(wd_o, d_o);
      const __m128 sm = _mm_mul_ps(_mm_mul_ps(weight, d_m), d_m);
      const __m128 som = _mm_mul_ps(wd_o, d_m);
      so_lo = _mm_add_pd(so_lo, low_half(so));
      so_hi = _mm_add_pd(so_hi, high_half(so));
      sm_lo = _mm_add_pd(sm_lo, low_half(sm));
      sm_hi = _mm_add_pd(sm_hi, high_half(sm));
      som_lo = _mm_add_pd(som_lo, low_half(som));
      som_hi = _mm_add_pd(som_hi, high_half(som));
    }
  }
  double so[4], sm[4], som[4];
  _mm_storeu_pd(so, so_lo);
  _mm_storeu_pd(so + 2, so_hi);
  _mm_storeu_pd(sm, sm_lo);
  _mm_storeu_pd(sm + 2, sm_hi);
  _mm_storeu_pd(som, som_lo);
  _mm_storeu_pd(som + 2, som_hi);
  for (int k = 0; k < kBlock; k++)
    out[k] = {so[k], sm[k], som[k]};
}

inline __m128 load_means(const float *means) {
  return _mm_loadu_ps(means);
}
#else
// Without SSE2 every pixel takes the per-pixel code.
constexpr int kBlock = 1;
#endif

// Runs |pixel|(x, y) for every pixel of the picture in raster order, and |block|(x, y) in place
// of it for runs of kBlock interior pixels where blocks are built.
template <typename Pixel, typename Block>
void for_each_pixel(const SsimWindows &w, Pixel pixel, Block block) {
  for (int y = 0; y < w.height; y++) {
    const InteriorColumns inner = kBlock > 1 ? interior_columns(w, y) : InteriorColumns{};
    int x = 0;
    for (; x < inner.x_begin; x++)
      pixel(x, y);
    for (; x + kBlock <= inner.x_end; x += kBlock)
      block(x, y);
    for (; x < w.width; x++)
      pixel(x, y);
  }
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
  auto pixel = [&](int x, int y) {
    const SsimWindowCache &c = w.windows[static_cast<size_t>(y) * w.width + x];
    float sum = 0;
    for (int iy = c.y_window_start; iy <= c.y_window_end; iy++) {
      const float *wt = weight_row(w, c, iy);
      const std::uint8_t *o = org + static_cast<size_t>(iy) * stride;
      for (int ix = c.x_window_start; ix <= c.x_window_end; ix++)
        sum += wt[ix - c.x_window_start] * o[ix];
    }
    means[static_cast<size_t>(y) * w.width + x] = sum / c.element_summ;
  };
#if defined(__SSE2__)
  const std::vector<float> org_f = float_plane(w, org);
  auto block = [&](int x, int y) {
    float sums[kBlock];
    _mm_storeu_ps(sums, block_sums(w, org_f.data(), x, y));
    const size_t at = static_cast<size_t>(y) * w.width + x;
    for (int k = 0; k < kBlock; k++)
      means[at + k] = sums[k] / w.windows[at + k].element_summ;
  };
#else
  auto block = pixel;
#endif
  for_each_pixel(w, pixel, block);
}

SsimStats ssim_canonical(const SsimWindows &w, const std::uint8_t *org, const float *org_means,
                         const std::uint8_t *mod, std::uint8_t *out) {
  const int stride = ssim_stride(w.width);
  Accumulator acc;
  auto finish = [&](int x, int y, float mu_o, float mu_m, const Deviations &d, float summ) {
    const float mu_num = 2 * mu_o * mu_m + w.const1;
    const float mu_den = mu_o * mu_o + mu_m * mu_m + w.const1;
    const float s = local_ssim(w, mu_num, mu_den, d.so, d.sm, d.som, summ);
    out[static_cast<size_t>(y) * stride + x] = ssim_map_byte(s);
    acc.add(s);
  };
  auto pixel = [&](int x, int y) {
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
    finish(x, y, mu_o, mu_m, deviations(w, c, org, mod, mu_o, mu_m), c.element_summ);
  };
#if defined(__SSE2__)
  const std::vector<float> org_f = float_plane(w, org), mod_f = float_plane(w, mod);
  auto block = [&](int x, int y) {
    const size_t at = static_cast<size_t>(y) * w.width + x;
    float mu_m[kBlock];
    _mm_storeu_ps(mu_m, block_sums(w, mod_f.data(), x, y));
    for (int k = 0; k < kBlock; k++)
      mu_m[k] = mu_m[k] / w.windows[at + k].element_summ;
    Deviations d[kBlock];
    block_deviations(w, org_f.data(), mod_f.data(), x, y, load_means(org_means + at),
                     load_means(mu_m), d);
    for (int k = 0; k < kBlock; k++)
      finish(x + k, y, org_means[at + k], mu_m[k], d[k], w.windows[at + k].element_summ);
  };
#else
  auto block = pixel;
#endif
  for_each_pixel(w, pixel, block);
  return acc.stats(w);
}

SsimStats ssim_without_mu(const SsimWindows &w, const std::uint8_t *org,
                          const std::uint8_t *mod, std::uint8_t *out) {
  const int stride = ssim_stride(w.width);
  const float mu_term = w.const1 + 32768.0f;
  Accumulator acc;
  auto finish = [&](int x, int y, const Deviations &d, float summ) {
    const float s = local_ssim(w, mu_term, mu_term, d.so, d.sm, d.som, summ);
    out[static_cast<size_t>(y) * stride + x] = ssim_map_byte(s);
    acc.add(s);
  };
  auto pixel = [&](int x, int y) {
    const SsimWindowCache &c = w.windows[static_cast<size_t>(y) * w.width + x];
    finish(x, y, deviations(w, c, org, mod, 128.0f, 128.0f), c.element_summ);
  };
#if defined(__SSE2__)
  const std::vector<float> org_f = float_plane(w, org), mod_f = float_plane(w, mod);
  auto block = [&](int x, int y) {
    Deviations d[kBlock];
    block_deviations(w, org_f.data(), mod_f.data(), x, y, _mm_set1_ps(128.0f),
                     _mm_set1_ps(128.0f), d);
    const size_t at = static_cast<size_t>(y) * w.width + x;
    for (int k = 0; k < kBlock; k++)
      finish(x + k, y, d[k], w.windows[at + k].element_summ);
  };
#else
  auto block = pixel;
#endif
  for_each_pixel(w, pixel, block);
  return acc.stats(w);
}

}  // namespace pmf::videomeasure
