// A plain per-pixel transcription of the SSIM computation, without the window table: each
// pixel's window is clipped to the picture on the spot and its weights summed there. The
// tests hold the element's computation against it byte for byte, and build test frames.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace pmf::videomeasure::test {

struct ReferenceResult {
  std::vector<std::uint8_t> map;  // rows of the stride (width rounded up to 4)
  float mean = 0;
  float lowest = 0;
  float highest = 0;
};

inline int ref_stride(int width) {
  return (width + 3) / 4 * 4;
}

// |org| and |mod| are luma planes with rows of ref_stride(width) bytes.
inline ReferenceResult reference_ssim(const std::uint8_t *org, const std::uint8_t *mod, int width,
                                      int height, int ws, bool gaussian, float sigma,
                                      bool canonical) {
  const int stride = ref_stride(width);
  const int e = ws % 2 == 0 ? 1 : 0;
  const int h = ws / 2;
  auto weight = [&](int dx, int dy) -> float {
    if (!gaussian)
      return 1.0f;
    const float d = static_cast<float>(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
    return static_cast<float>(std::exp(-(d * d) / (2.0 * sigma * sigma)) /
                              (sigma * 2.5066282746310002));
  };
  float total = 0;
  for (int i = 0; i < ws; i++)
    for (int j = 0; j < ws; j++)
      total += weight(j + e - h, i + e - h);

  ReferenceResult r;
  r.map.assign(static_cast<size_t>(stride) * height, 0);
  float sum = 0, lowest = 3.4028235e38f, highest = -3.4028235e38f;
  const float c1 = 6.5025f, c2 = 58.5225f;
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      float summ = 0;
      int inside = 0;
      float so_mean = 0, sm_mean = 0;
      for (int dy = e - h; dy <= h; dy++) {
        for (int dx = e - h; dx <= h; dx++) {
          const int px = x + dx, py = y + dy;
          if (px < 0 || py < 0 || px >= width || py >= height)
            continue;
          const float w = weight(dx, dy);
          summ += w;
          inside++;
          so_mean += w * org[py * stride + px];
          sm_mean += w * mod[py * stride + px];
        }
      }
      if (inside == ws * ws)
        summ = total;
      float mu_o = 128, mu_m = 128;
      if (canonical) {
        mu_o = so_mean / summ;
        mu_m = sm_mean / summ;
      }
      double so = 0, sm = 0, som = 0;
      for (int dy = e - h; dy <= h; dy++) {
        for (int dx = e - h; dx <= h; dx++) {
          const int px = x + dx, py = y + dy;
          if (px < 0 || py < 0 || px >= width || py >= height)
            continue;
          const float w = weight(dx, dy);
          const float d_o = org[py * stride + px] - mu_o;
          const float d_m = mod[py * stride + px] - mu_m;
          so += w * d_o * d_o;
          sm += w * d_m * d_m;
          som += w * d_o * d_m;
        }
      }
      const float num = canonical ? 2 * mu_o * mu_m + c1 : c1 + 32768.0f;
      const float den = canonical ? mu_o * mu_o + mu_m * mu_m + c1 : c1 + 32768.0f;
      const float s = static_cast<float>((num * (2 * (som / summ) + c2)) /
                                         (den * (so / summ + sm / summ + c2)));
      r.map[y * stride + x] = static_cast<std::uint8_t>(static_cast<int>(128 * s + 127));
      sum += s;
      lowest = s < lowest ? s : lowest;
      highest = s > highest ? s : highest;
    }
  }
  r.mean = sum / static_cast<float>(width * height);
  r.lowest = lowest;
  r.highest = highest;
  return r;
}

// Test frames: a luma plane of |width| x |height| (rows of the stride) with gradients and
// edges; |noise| adds deterministic noise of that amplitude; |blur| a 3x3 box blur.
inline std::vector<std::uint8_t> test_luma(int width, int height, int noise = 0,
                                           bool blur = false) {
  const int stride = ref_stride(width);
  std::vector<std::uint8_t> p(static_cast<size_t>(stride) * height, 0);
  std::uint32_t seed = 12345;
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      int v = (x * 255) / (width > 1 ? width - 1 : 1);
      if ((x / 7 + y / 5) % 2 == 0)
        v = 255 - v / 2;
      if (noise) {
        seed = seed * 1103515245u + 12345u;
        v += static_cast<int>((seed >> 16) % (2 * noise + 1)) - noise;
      }
      p[y * stride + x] = static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
  }
  if (!blur)
    return p;
  std::vector<std::uint8_t> b(p);
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      int sum = 0, n = 0;
      for (int dy = -1; dy <= 1; dy++)
        for (int dx = -1; dx <= 1; dx++) {
          const int px = x + dx, py = y + dy;
          if (px >= 0 && py >= 0 && px < width && py < height) {
            sum += p[py * stride + px];
            n++;
          }
        }
      b[y * stride + x] = static_cast<std::uint8_t>(sum / n);
    }
  }
  return b;
}

}  // namespace pmf::videomeasure::test
