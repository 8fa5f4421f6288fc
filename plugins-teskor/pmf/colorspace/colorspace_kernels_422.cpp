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
// 16 pairs at a time: the lumas (low or high bytes of the 16-bit words) and the chroma (the
// others) packed apart, then the chroma split into U and V. The packs work within 128-bit
// lanes, so each result has its quarters put back in order.
PMF_TARGET_AVX2 inline __m256i low(__m256i words) {
  return _mm256_and_si256(words, _mm256_set1_epi16(0x00ff));
}
PMF_TARGET_AVX2 inline __m256i high(__m256i words) {
  return _mm256_srli_epi16(words, 8);
}
PMF_TARGET_AVX2 inline __m256i in_order(__m256i packed) {
  return _mm256_permute4x64_epi64(packed, 0xd8);
}

template <int Luma, int Chroma>
PMF_TARGET_AVX2 int split_pairs_avx2(std::uint8_t *y, std::uint8_t *u, std::uint8_t *v,
                                     const std::uint8_t *s, int n) {
  static_assert(Luma + Chroma == 1);
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + 4 * i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + 4 * i + 32));
    const __m256i lumas =
        Luma == 0 ? _mm256_packus_epi16(low(a), low(b)) : _mm256_packus_epi16(high(a), high(b));
    const __m256i chroma = in_order(Chroma == 0 ? _mm256_packus_epi16(low(a), low(b))
                                                : _mm256_packus_epi16(high(a), high(b)));
    const __m256i planes = in_order(_mm256_packus_epi16(low(chroma), high(chroma)));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(y + 2 * i), in_order(lumas));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(u + i), _mm256_castsi256_si128(planes));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(v + i), _mm256_extracti128_si256(planes, 1));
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
