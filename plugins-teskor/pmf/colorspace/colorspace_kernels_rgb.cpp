// BT.470-6 YCbCr to RGB, exactly as the converter's 8-bit colour matrix computes it:
//   R = clamp((298 Y + 409 V - 57068) >> 8), G = clamp((298 Y - 100 U - 208 V + 34707) >> 8),
//   B = clamp((298 Y + 516 U - 70870) >> 8).
// Whole multiples of 256 taken out of the sums leave remainders that fit in 16 bits, with the
// same floor, so that the vectors work on 16-bit lanes:
//   R = Y - 150 + V + ((42 Y + 153 V - 18668) >> 8)      (remainder -18668 ... 31057)
//   G = Y - V + ((42 Y + 48 V - 100 U + 34707) >>> 8)    (remainder 9207 ... 57657, unsigned)
//   B = Y - 150 + 2 U + ((42 Y + 4 U - 32470) >> 8)      (remainder -32470 ... -20740)

#include "plugins-teskor/pmf/colorspace/colorspace_kernel_variant.h"
#include "plugins-teskor/pmf/colorspace/colorspace_kernels.h"

#include <algorithm>

#ifdef PMF_COLORSPACE_AVX2
#include <immintrin.h>
#endif

namespace pmf::colorspace {
namespace {

std::uint8_t clamp_byte(int value) {
  return static_cast<std::uint8_t>(std::clamp(value, 0, 255));
}

void i420_to_bgra_plain(std::uint8_t *d, const std::uint8_t *y, const std::uint8_t *u,
                        const std::uint8_t *v, int from, int n) {
  for (int i = from; i < n; ++i) {
    const int luma = y[i], cb = u[i >> 1], cr = v[i >> 1];
    const int ty = 42 * luma;
    std::uint8_t *out = d + 4 * i;
    out[0] = clamp_byte(luma - 150 + 2 * cb + ((ty + 4 * cb - 32470) >> 8));
    out[1] = clamp_byte(luma - cr + ((ty + 48 * cr - 100 * cb + 34707) >> 8));
    out[2] = clamp_byte(luma - 150 + cr + ((ty + 153 * cr - 18668) >> 8));
    out[3] = 255;
  }
}

#ifdef PMF_COLORSPACE_AVX2
PMF_TARGET_AVX2 inline __m256i words(short value) {
  return _mm256_set1_epi16(value);
}

struct Bgr {
  __m256i b, g, r;
};

// 16 pixels' Y, U and V in 16-bit lanes to B, G and R, unclamped.
PMF_TARGET_AVX2 inline Bgr ycbcr_to_bgr(__m256i y, __m256i u, __m256i v) {
  const __m256i ty = _mm256_mullo_epi16(y, words(42));
  const __m256i y150 = _mm256_sub_epi16(y, words(150));
  __m256i g = _mm256_add_epi16(_mm256_mullo_epi16(v, words(48)), ty);
  g = _mm256_sub_epi16(_mm256_add_epi16(g, words(34707 - 65536)),
                       _mm256_mullo_epi16(u, words(100)));
  g = _mm256_add_epi16(_mm256_srli_epi16(g, 8), _mm256_sub_epi16(y, v));
  __m256i b = _mm256_add_epi16(_mm256_slli_epi16(u, 2), ty);
  b = _mm256_srai_epi16(_mm256_add_epi16(b, words(-32470)), 8);
  b = _mm256_add_epi16(b, _mm256_add_epi16(y150, _mm256_slli_epi16(u, 1)));
  __m256i r = _mm256_add_epi16(_mm256_mullo_epi16(v, words(153)), ty);
  r = _mm256_srai_epi16(_mm256_add_epi16(r, words(-18668)), 8);
  r = _mm256_add_epi16(r, _mm256_add_epi16(y150, v));
  return {b, g, r};
}

// 16 bytes widened to 16-bit lanes.
PMF_TARGET_AVX2 inline __m256i widen(__m128i bytes) {
  return _mm256_cvtepu8_epi16(bytes);
}

// 32 pixels at a time. The saturating packs and the unpacks work within 128-bit lanes: the
// registers hold pixels 0..7 and 16..23 in one lane and 8..15 and 24..31 in the other, and
// the last step puts them in order.
PMF_TARGET_AVX2 int i420_to_bgra_avx2(std::uint8_t *d, const std::uint8_t *y, const std::uint8_t *u,
                                      const std::uint8_t *v, int n) {
  const __m256i opaque = _mm256_set1_epi8(-1);
  int i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m128i cb = _mm_loadu_si128(reinterpret_cast<const __m128i *>(u + i / 2));
    const __m128i cr = _mm_loadu_si128(reinterpret_cast<const __m128i *>(v + i / 2));
    const __m256i luma = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(y + i));
    const Bgr first =
        ycbcr_to_bgr(widen(_mm256_castsi256_si128(luma)), widen(_mm_unpacklo_epi8(cb, cb)),
                     widen(_mm_unpacklo_epi8(cr, cr)));
    const Bgr second =
        ycbcr_to_bgr(widen(_mm256_extracti128_si256(luma, 1)), widen(_mm_unpackhi_epi8(cb, cb)),
                     widen(_mm_unpackhi_epi8(cr, cr)));
    const __m256i b = _mm256_packus_epi16(first.b, second.b);
    const __m256i g = _mm256_packus_epi16(first.g, second.g);
    const __m256i r = _mm256_packus_epi16(first.r, second.r);
    const __m256i bg_lo = _mm256_unpacklo_epi8(b, g), bg_hi = _mm256_unpackhi_epi8(b, g);
    const __m256i ra_lo = _mm256_unpacklo_epi8(r, opaque), ra_hi = _mm256_unpackhi_epi8(r, opaque);
    const __m256i q0 = _mm256_unpacklo_epi16(bg_lo, ra_lo),
                  q1 = _mm256_unpackhi_epi16(bg_lo, ra_lo);
    const __m256i q2 = _mm256_unpacklo_epi16(bg_hi, ra_hi),
                  q3 = _mm256_unpackhi_epi16(bg_hi, ra_hi);
    __m256i *out = reinterpret_cast<__m256i *>(d + 4 * i);
    _mm256_storeu_si256(out, _mm256_permute2x128_si256(q0, q1, 0x20));
    _mm256_storeu_si256(out + 1, _mm256_permute2x128_si256(q0, q1, 0x31));
    _mm256_storeu_si256(out + 2, _mm256_permute2x128_si256(q2, q3, 0x20));
    _mm256_storeu_si256(out + 3, _mm256_permute2x128_si256(q2, q3, 0x31));
  }
  return i;
}
#endif

}  // namespace

void convert_I420_BGRA_kernel(std::uint8_t *d, const std::uint8_t *y, const std::uint8_t *u,
                              const std::uint8_t *v, int n) {
  int done = 0;
#ifdef PMF_COLORSPACE_AVX2
  if (kernel_variant() == KernelVariant::kAvx2)
    done = i420_to_bgra_avx2(d, y, u, v, n);
#endif
  i420_to_bgra_plain(d, y, u, v, done, n);
}

}  // namespace pmf::colorspace
