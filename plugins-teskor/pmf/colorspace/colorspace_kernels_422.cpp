// Packed 4:2:2 (YUY2, UYVY) to planar 4:2:2: each pair's two lumas to the luma plane, its
// chroma to the chroma planes.

#include "plugins-teskor/pmf/colorspace/colorspace_kernel_variant.h"
#include "plugins-teskor/pmf/colorspace/colorspace_kernels.h"

#ifdef PMF_COLORSPACE_AVX2
#include <immintrin.h>
#endif

namespace pmf::colorspace {
namespace {

// Byte positions in a pair of the packing: the lumas at |Luma| and |Luma| + 2, U and V at
// |Chroma| and |Chroma| + 2.
template <int Luma, int Chroma>
void split_pairs_plain(std::uint8_t *y, std::uint8_t *u, std::uint8_t *v, const std::uint8_t *s,
                       int from, int n) {
  for (int i = from; i < n; ++i) {
    const std::uint8_t *pair = s + 4 * i;
    y[2 * i] = pair[Luma];
    y[2 * i + 1] = pair[Luma + 2];
    u[i] = pair[Chroma];
    v[i] = pair[Chroma + 2];
  }
}

#ifdef PMF_COLORSPACE_AVX2
// 16 pairs at a time. Within each 128-bit lane, four pairs to their eight lumas, four U and
// four V; the lanes' runs are then gathered in order.
template <int Luma, int Chroma>
PMF_TARGET_AVX2 int split_pairs_avx2(std::uint8_t *y, std::uint8_t *u, std::uint8_t *v,
                                     const std::uint8_t *s, int n) {
  constexpr char L = Luma, C = Chroma;
  const __m256i by_component =
      _mm256_setr_epi8(L, L + 2, L + 4, L + 6, L + 8, L + 10, L + 12, L + 14, C, C + 4, C + 8,
                       C + 12, C + 2, C + 6, C + 10, C + 14, L, L + 2, L + 4, L + 6, L + 8, L + 10,
                       L + 12, L + 14, C, C + 4, C + 8, C + 12, C + 2, C + 6, C + 10, C + 14);
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    // Pairs 0..3 and 4..7, then 8..11 and 12..15.
    const __m256i a = _mm256_shuffle_epi8(
        _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + 4 * i)), by_component);
    const __m256i b = _mm256_shuffle_epi8(
        _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + 4 * i + 32)), by_component);
    const __m256i lumas = _mm256_permute4x64_epi64(_mm256_unpacklo_epi64(a, b), 0xd8);
    // U and V of pairs 0..3, 8..11, 4..7 and 12..15.
    const __m256i chroma = _mm256_permutevar8x32_epi32(_mm256_unpackhi_epi64(a, b),
                                                       _mm256_setr_epi32(0, 4, 2, 6, 1, 5, 3, 7));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(y + 2 * i), lumas);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(u + i), _mm256_castsi256_si128(chroma));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(v + i), _mm256_extracti128_si256(chroma, 1));
  }
  return i;
}
#endif

template <int Luma, int Chroma>
void split_pairs(std::uint8_t *y, int ys, std::uint8_t *u, int us, std::uint8_t *v, int vs,
                 const std::uint8_t *s, int ss, int n, int m) {
  [[maybe_unused]] const KernelVariant variant = kernel_variant();
  for (int j = 0; j < m; ++j) {
    std::uint8_t *yl = kernel_row(y, ys, j), *ul = kernel_row(u, us, j), *vl = kernel_row(v, vs, j);
    const std::uint8_t *sl = kernel_row(s, ss, j);
    int done = 0;
#ifdef PMF_COLORSPACE_AVX2
    if (variant == KernelVariant::kAvx2)
      done = split_pairs_avx2<Luma, Chroma>(yl, ul, vl, sl, n);
#endif
    split_pairs_plain<Luma, Chroma>(yl, ul, vl, sl, done, n);
  }
}

}  // namespace

void convert_YUY2_Y42B_kernel(std::uint8_t *y, int ys, std::uint8_t *u, int us, std::uint8_t *v,
                              int vs, const std::uint8_t *s, int ss, int n, int m) {
  split_pairs<0, 1>(y, ys, u, us, v, vs, s, ss, n, m);
}

void convert_UYVY_Y42B_kernel(std::uint8_t *y, int ys, std::uint8_t *u, int us, std::uint8_t *v,
                              int vs, const std::uint8_t *s, int ss, int n, int m) {
  split_pairs<1, 0>(y, ys, u, us, v, vs, s, ss, n, m);
}

}  // namespace pmf::colorspace
