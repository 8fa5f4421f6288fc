// The SSIM window table and per-frame computations.

#include "plugins-teskor/pmf/videomeasure/ssim_compute.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <system_error>
#include <thread>
#include <vector>

#include <glib.h>

#if defined(__SSE2__)
#include <immintrin.h>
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

// Minimum, maximum and single-precision sum of the local values of every pixel, added in
// raster order whichever thread computed them, so that the sum is that of one pass.
SsimStats stats_of(const SsimWindows &w, const std::vector<float> &local) {
  float lowest = FLT_MAX, highest = -FLT_MAX, sum = 0;
  for (float s : local) {
    lowest = std::min(lowest, s);
    highest = std::max(highest, s);
    sum += s;
  }
  return {sum / static_cast<float>(w.width * w.height), lowest, highest};
}

// Runs |rows|(y_begin, y_end) over bands of the picture's rows, on as many threads as there
// are processors to run them (bands of at least kMinBandRows rows), the calling thread taking
// the first band. Every pixel's results depend on its window alone, so the bands give the
// values of one pass. A thread that cannot be started leaves its band to the calling thread.
constexpr int kMinBandRows = 32;

template <typename Rows>
void for_each_band(const SsimWindows &w, Rows rows) {
  const int bands =
      std::max(1, std::min(static_cast<int>(g_get_num_processors()), w.height / kMinBandRows));
  const auto band_start = [&](int band) {
    return static_cast<int>(static_cast<long>(w.height) * band / bands);
  };
  std::vector<std::thread> workers;
  std::vector<int> left;  // bands no thread took
  for (int band = 1; band < bands; band++) {
    try {
      workers.emplace_back(rows, band_start(band), band_start(band + 1));
    } catch (const std::system_error &) {
      left.push_back(band);
    }
  }
  rows(0, band_start(1));
  for (int band : left)
    rows(band_start(band), band_start(band + 1));
  for (std::thread &worker : workers)
    worker.join();
}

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
// Pixels whose windows lie wholly inside the picture share one window shape, so neighbours of
// a row go through the window together in the lanes of vector registers, four with SSE2 and
// eight with AVX2 where the processor has it: every pixel still forms and adds its own terms
// in the order of the per-pixel code above (window rows, then columns; products in single
// precision added in single or double precision; no fused multiply-add), only side by side,
// so the results are the same to the bit. Pixels nearer the edges, and the last few of a row
// that fill no block, take the per-pixel code. The luma is read as floats, converted once per
// frame (exactly).
constexpr int kMaxBlock = 8;

// The kernels of one block width: the weighted sums of the windows of |width| pixels from
// (x, y) (single precision, like the per-pixel sums), and their deviations from the means
// |mu_o| and |mu_m|.
struct BlockKernels {
  int width;
  void (*sums)(const SsimWindows &w, const float *plane, int x, int y, float *out);
  void (*deviations)(const SsimWindows &w, const float *org, const float *mod, int x, int y,
                     const float *mu_o, const float *mu_m, Deviations *out);
};

// The plane of |w|'s size as floats, rows of the luma stride.
std::vector<float> float_plane(const SsimWindows &w, const std::uint8_t *plane) {
  std::vector<float> f(static_cast<size_t>(ssim_stride(w.width)) * w.height);
  for (size_t i = 0; i < f.size(); i++)
    f[i] = plane[i];
  return f;
}

void sse2_sums(const SsimWindows &w, const float *plane, int x, int y, float *out) {
  const int stride = ssim_stride(w.width);
  const SsimWindowCache &c = w.windows[static_cast<size_t>(y) * w.width + x];
  __m128 acc = _mm_setzero_ps();
  for (int iy = c.y_window_start; iy <= c.y_window_end; iy++) {
    const float *wt = weight_row(w, c, iy);
    const float *row = plane + static_cast<size_t>(iy) * stride + c.x_window_start;
    for (int j = 0; j < w.windowsize; j++)
      acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(wt[j]), _mm_loadu_ps(row + j)));
  }
  _mm_storeu_ps(out, acc);
}

void sse2_deviations(const SsimWindows &w, const float *org, const float *mod, int x, int y,
                     const float *mu_o_in, const float *mu_m_in, Deviations *out) {
  const int stride = ssim_stride(w.width);
  const SsimWindowCache &c = w.windows[static_cast<size_t>(y) * w.width + x];
  const __m128 mu_o = _mm_loadu_ps(mu_o_in), mu_m = _mm_loadu_ps(mu_m_in);
  // Pixels 0-1 and 2-3 of each sum.
  __m128d so_lo = _mm_setzero_pd(), so_hi = so_lo, sm_lo = so_lo, sm_hi = so_lo, som_lo = so_lo,
          som_hi = so_lo;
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
      so_lo = _mm_add_pd(so_lo, _mm_cvtps_pd(so));
      so_hi = _mm_add_pd(so_hi, _mm_cvtps_pd(_mm_movehl_ps(so, so)));
      sm_lo = _mm_add_pd(sm_lo, _mm_cvtps_pd(sm));
      sm_hi = _mm_add_pd(sm_hi, _mm_cvtps_pd(_mm_movehl_ps(sm, sm)));
      som_lo = _mm_add_pd(som_lo, _mm_cvtps_pd(som));
      som_hi = _mm_add_pd(som_hi, _mm_cvtps_pd(_mm_movehl_ps(som, som)));
    }
  }
  double so[4], sm[4], som[4];
  _mm_storeu_pd(so, so_lo);
  _mm_storeu_pd(so + 2, so_hi);
  _mm_storeu_pd(sm, sm_lo);
  _mm_storeu_pd(sm + 2, sm_hi);
  _mm_storeu_pd(som, som_lo);
  _mm_storeu_pd(som + 2, som_hi);
  for (int k = 0; k < 4; k++)
    out[k] = {so[k], sm[k], som[k]};
}

constexpr BlockKernels kSse2{4, sse2_sums, sse2_deviations};

#if defined(__x86_64__) || defined(__i386__)
#define PMF_SSIM_AVX2 1
__attribute__((target("avx2"))) void avx2_sums(const SsimWindows &w, const float *plane, int x,
                                               int y, float *out) {
  const int stride = ssim_stride(w.width);
  const SsimWindowCache &c = w.windows[static_cast<size_t>(y) * w.width + x];
  __m256 acc = _mm256_setzero_ps();
  for (int iy = c.y_window_start; iy <= c.y_window_end; iy++) {
    const float *wt = weight_row(w, c, iy);
    const float *row = plane + static_cast<size_t>(iy) * stride + c.x_window_start;
    for (int j = 0; j < w.windowsize; j++)
      acc = _mm256_add_ps(acc, _mm256_mul_ps(_mm256_set1_ps(wt[j]), _mm256_loadu_ps(row + j)));
  }
  _mm256_storeu_ps(out, acc);
}

__attribute__((target("avx2"))) void avx2_deviations(const SsimWindows &w, const float *org,
                                                     const float *mod, int x, int y,
                                                     const float *mu_o_in, const float *mu_m_in,
                                                     Deviations *out) {
  const int stride = ssim_stride(w.width);
  const SsimWindowCache &c = w.windows[static_cast<size_t>(y) * w.width + x];
  const __m256 mu_o = _mm256_loadu_ps(mu_o_in), mu_m = _mm256_loadu_ps(mu_m_in);
  // Pixels 0-3 and 4-7 of each sum.
  __m256d so_lo = _mm256_setzero_pd(), so_hi = so_lo, sm_lo = so_lo, sm_hi = so_lo, som_lo = so_lo,
          som_hi = so_lo;
  for (int iy = c.y_window_start; iy <= c.y_window_end; iy++) {
    const float *wt = weight_row(w, c, iy);
    const float *o = org + static_cast<size_t>(iy) * stride + c.x_window_start;
    const float *m = mod + static_cast<size_t>(iy) * stride + c.x_window_start;
    for (int j = 0; j < w.windowsize; j++) {
      const __m256 weight = _mm256_set1_ps(wt[j]);
      const __m256 d_o = _mm256_sub_ps(_mm256_loadu_ps(o + j), mu_o);
      const __m256 d_m = _mm256_sub_ps(_mm256_loadu_ps(m + j), mu_m);
      const __m256 wd_o = _mm256_mul_ps(weight, d_o);
      const __m256 so = _mm256_mul_ps(wd_o, d_o);
      const __m256 sm = _mm256_mul_ps(_mm256_mul_ps(weight, d_m), d_m);
      const __m256 som = _mm256_mul_ps(wd_o, d_m);
      so_lo = _mm256_add_pd(so_lo, _mm256_cvtps_pd(_mm256_castps256_ps128(so)));
      so_hi = _mm256_add_pd(so_hi, _mm256_cvtps_pd(_mm256_extractf128_ps(so, 1)));
      sm_lo = _mm256_add_pd(sm_lo, _mm256_cvtps_pd(_mm256_castps256_ps128(sm)));
      sm_hi = _mm256_add_pd(sm_hi, _mm256_cvtps_pd(_mm256_extractf128_ps(sm, 1)));
      som_lo = _mm256_add_pd(som_lo, _mm256_cvtps_pd(_mm256_castps256_ps128(som)));
      som_hi = _mm256_add_pd(som_hi, _mm256_cvtps_pd(_mm256_extractf128_ps(som, 1)));
    }
  }
  double so[8], sm[8], som[8];
  _mm256_storeu_pd(so, so_lo);
  _mm256_storeu_pd(so + 4, so_hi);
  _mm256_storeu_pd(sm, sm_lo);
  _mm256_storeu_pd(sm + 4, sm_hi);
  _mm256_storeu_pd(som, som_lo);
  _mm256_storeu_pd(som + 4, som_hi);
  for (int k = 0; k < 8; k++)
    out[k] = {so[k], sm[k], som[k]};
}

constexpr BlockKernels kAvx2{8, avx2_sums, avx2_deviations};
#endif

// The widest kernels that fit |room| pixels, or none.
const BlockKernels *kernels_for(int room) {
#if defined(PMF_SSIM_AVX2)
  static const bool has_avx2 = __builtin_cpu_supports("avx2");
  if (has_avx2 && room >= kAvx2.width)
    return &kAvx2;
#endif
  return room >= kSse2.width ? &kSse2 : nullptr;
}

// Runs |pixel|(x, y) for every pixel of rows [y_begin, y_end) in raster order, and |block|(x,
// y, kernels) in place of it for runs of interior pixels as wide as the kernels.
template <typename Pixel, typename Block>
void for_each_pixel(const SsimWindows &w, int y_begin, int y_end, Pixel pixel, Block block) {
  for (int y = y_begin; y < y_end; y++) {
    const InteriorColumns inner = interior_columns(w, y);
    int x = 0;
    for (; x < inner.x_begin; x++)
      pixel(x, y);
    while (const BlockKernels *kernels = kernels_for(inner.x_end - x)) {
      block(x, y, *kernels);
      x += kernels->width;
    }
    for (; x < w.width; x++)
      pixel(x, y);
  }
}
#else
// Without SSE2 every pixel takes the per-pixel code.
template <typename Pixel, typename Block>
void for_each_pixel(const SsimWindows &w, int y_begin, int y_end, Pixel pixel, Block) {
  for (int y = y_begin; y < y_end; y++)
    for (int x = 0; x < w.width; x++)
      pixel(x, y);
}
#endif

// Every pixel of the picture, the rows in bands across threads.
template <typename Pixel, typename Block>
void for_each_pixel(const SsimWindows &w, Pixel pixel, Block block) {
  for_each_band(w,
                [&](int y_begin, int y_end) { for_each_pixel(w, y_begin, y_end, pixel, block); });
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
  auto block = [&](int x, int y, const BlockKernels &kernels) {
    float sums[kMaxBlock];
    kernels.sums(w, org_f.data(), x, y, sums);
    const size_t at = static_cast<size_t>(y) * w.width + x;
    for (int k = 0; k < kernels.width; k++)
      means[at + k] = sums[k] / w.windows[at + k].element_summ;
  };
#else
  auto block = nullptr;
#endif
  for_each_pixel(w, pixel, block);
}

SsimStats ssim_canonical(const SsimWindows &w, const std::uint8_t *org, const float *org_means,
                         const std::uint8_t *mod, std::uint8_t *out) {
  const int stride = ssim_stride(w.width);
  std::vector<float> local(static_cast<size_t>(w.width) * w.height);
  auto finish = [&](int x, int y, float mu_o, float mu_m, const Deviations &d, float summ) {
    const float mu_num = 2 * mu_o * mu_m + w.const1;
    const float mu_den = mu_o * mu_o + mu_m * mu_m + w.const1;
    const float s = local_ssim(w, mu_num, mu_den, d.so, d.sm, d.som, summ);
    out[static_cast<size_t>(y) * stride + x] = ssim_map_byte(s);
    local[static_cast<size_t>(y) * w.width + x] = s;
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
  auto block = [&](int x, int y, const BlockKernels &kernels) {
    const size_t at = static_cast<size_t>(y) * w.width + x;
    float mu_m[kMaxBlock];
    kernels.sums(w, mod_f.data(), x, y, mu_m);
    for (int k = 0; k < kernels.width; k++)
      mu_m[k] = mu_m[k] / w.windows[at + k].element_summ;
    Deviations d[kMaxBlock];
    kernels.deviations(w, org_f.data(), mod_f.data(), x, y, org_means + at, mu_m, d);
    for (int k = 0; k < kernels.width; k++)
      finish(x + k, y, org_means[at + k], mu_m[k], d[k], w.windows[at + k].element_summ);
  };
#else
  auto block = nullptr;
#endif
  for_each_pixel(w, pixel, block);
  return stats_of(w, local);
}

SsimStats ssim_without_mu(const SsimWindows &w, const std::uint8_t *org, const std::uint8_t *mod,
                          std::uint8_t *out) {
  const int stride = ssim_stride(w.width);
  const float mu_term = w.const1 + 32768.0f;
  std::vector<float> local(static_cast<size_t>(w.width) * w.height);
  auto finish = [&](int x, int y, const Deviations &d, float summ) {
    const float s = local_ssim(w, mu_term, mu_term, d.so, d.sm, d.som, summ);
    out[static_cast<size_t>(y) * stride + x] = ssim_map_byte(s);
    local[static_cast<size_t>(y) * w.width + x] = s;
  };
  auto pixel = [&](int x, int y) {
    const SsimWindowCache &c = w.windows[static_cast<size_t>(y) * w.width + x];
    finish(x, y, deviations(w, c, org, mod, 128.0f, 128.0f), c.element_summ);
  };
#if defined(__SSE2__)
  const std::vector<float> org_f = float_plane(w, org), mod_f = float_plane(w, mod);
  auto block = [&](int x, int y, const BlockKernels &kernels) {
    static constexpr float kMeans[kMaxBlock] = {128, 128, 128, 128, 128, 128, 128, 128};
    Deviations d[kMaxBlock];
    kernels.deviations(w, org_f.data(), mod_f.data(), x, y, kMeans, kMeans, d);
    const size_t at = static_cast<size_t>(y) * w.width + x;
    for (int k = 0; k < kernels.width; k++)
      finish(x + k, y, d[k], w.windows[at + k].element_summ);
  };
#else
  auto block = nullptr;
#endif
  for_each_pixel(w, pixel, block);
  return stats_of(w, local);
}

}  // namespace pmf::videomeasure
