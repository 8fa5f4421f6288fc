// BT.470-6 YCbCr to RGB, exactly as the converter's 8-bit colour matrix computes it:
//   R = clamp((298 Y + 409 V - 57068) >> 8), G = clamp((298 Y - 100 U - 208 V + 34707) >> 8),
//   B = clamp((298 Y + 516 U - 70870) >> 8).
// Whole multiples of 256 taken out of the sums leave remainders that fit in 16 bits, with the
// same floor, so that the vectors work on 16-bit lanes:
//   R = Y - 150 + V + ((42 Y + 153 V - 18668) >> 8)      (remainder -18668 ... 31057)
//   G = Y - V + ((42 Y + 48 V - 100 U + 34707) >>> 8)    (remainder 9207 ... 57657, unsigned)
//   B = Y - 150 + 2 U + ((42 Y + 4 U - 32470) >> 8)      (remainder -32470 ... -20740)

#include <pmf/colorspace/colorspace_kernel_variant.h>
#include <pmf/colorspace/colorspace_kernels.h>

#include <algorithm>

#ifdef PMF_COLORSPACE_AVX2
#include <immintrin.h>
#endif

namespace pmf::colorspace {
namespace {

std::uint8_t clamp_byte(int value) {
  return static_cast<std::uint8_t>(std::clamp(value, 0, 255));
}

// The remainders in 16 bits as the vectors compute them, which lets the compiler vectorise the
// plain loop in 16-bit lanes too.
[[gnu::always_inline]] inline void ycbcr_to_bgra(std::uint8_t *out, int luma, int cb, int cr) {
  const auto high = [](int remainder) { return static_cast<std::int16_t>(remainder) >> 8; };
  const int ty = 42 * luma;
  out[0] = clamp_byte(luma - 150 + 2 * cb + high(ty + 4 * cb - 32470));
  out[1] =
      clamp_byte(luma - cr + (static_cast<std::uint16_t>(ty + 48 * cr - 100 * cb + 34707) >> 8));
  out[2] = clamp_byte(luma - 150 + cr + high(ty + 153 * cr - 18668));
  out[3] = 255;
}

#ifdef PMF_COLORSPACE_AVX2
PMF_TARGET_AVX2 inline __m256i words(short value) {
  return _mm256_set1_epi16(value);
}

// Byte pairs (luma, chroma) weighted and summed into 16-bit lanes: |luma_weight| x + |weight| c.
PMF_TARGET_AVX2 inline __m256i weigh(__m256i pairs, int luma_weight, int weight) {
  return _mm256_maddubs_epi16(pairs, words(static_cast<short>(weight << 8 | luma_weight)));
}

// 16 chroma bytes, each repeated for the two pixels that share it.
PMF_TARGET_AVX2 inline __m256i chroma_per_pixel(const std::uint8_t *c) {
  const __m256i both =
      _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(c)));
  return _mm256_shuffle_epi8(
      both, _mm256_setr_epi8(0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11,
                             11, 12, 12, 13, 13, 14, 14, 15, 15));
}

struct Bgr {
  __m256i b, g, r;
};

// 16 pixels as (Y, U) and (Y, V) byte pairs to B, G and R in 16-bit lanes, unclamped. The
// multiplications run on byte pairs (no factor reaches 128, no sum 32768); the sums wrap in 16
// bits and end in range.
PMF_TARGET_AVX2 inline Bgr ycbcr_to_bgr(__m256i yu, __m256i yv) {
  const __m256i y = _mm256_and_si256(yu, words(0x00ff));
  const __m256i y150 = _mm256_sub_epi16(y, words(150));
  const __m256i v = weigh(yv, 0, 1);
  const __m256i yv_42_48 = weigh(yv, 42, 48);
  __m256i g = _mm256_sub_epi16(_mm256_add_epi16(yv_42_48, words(34707 - 65536)), weigh(yu, 0, 100));
  g = _mm256_add_epi16(_mm256_srli_epi16(g, 8), _mm256_sub_epi16(y, v));
  __m256i b = _mm256_srai_epi16(_mm256_add_epi16(weigh(yu, 42, 4), words(-32470)), 8);
  b = _mm256_add_epi16(b, _mm256_add_epi16(y150, weigh(yu, 0, 2)));
  __m256i r = _mm256_add_epi16(_mm256_add_epi16(yv_42_48, weigh(yv, 0, 105)), words(-18668));
  r = _mm256_add_epi16(_mm256_srai_epi16(r, 8), _mm256_add_epi16(y150, v));
  return {b, g, r};
}

#endif

struct I420ToBgra {
  // From pixel |from| (even) on. By pairs of pixels, which share their chroma: a loop the
  // compiler can vectorise.
  static void plain(std::uint8_t *d, const std::uint8_t *y, const std::uint8_t *u,
                    const std::uint8_t *v, int from, int n) {
    for (int k = from / 2; k < n / 2; ++k) {
      ycbcr_to_bgra(d + 8 * k, y[2 * k], u[k], v[k]);
      ycbcr_to_bgra(d + 8 * k + 4, y[2 * k + 1], u[k], v[k]);
    }
    if (n % 2)
      ycbcr_to_bgra(d + 4 * (n - 1), y[n - 1], u[n / 2], v[n / 2]);
  }

#ifdef PMF_COLORSPACE_AVX2
  // 32 pixels at a time. The unpacks work within 128-bit lanes: the first half's registers hold
  // pixels 0..7 and 16..23, the second's 8..15 and 24..31; the saturating packs put them back in
  // order, the interleaving to BGRA takes them apart again, and the last step stores them in
  // order.
  PMF_TARGET_AVX2 static int avx2(std::uint8_t *d, const std::uint8_t *y, const std::uint8_t *u,
                                  const std::uint8_t *v, int n) {
    const __m256i opaque = _mm256_set1_epi8(-1);
    int i = 0;
    for (; i + 32 <= n; i += 32) {
      const __m256i luma = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(y + i));
      const __m256i cb = chroma_per_pixel(u + i / 2), cr = chroma_per_pixel(v + i / 2);
      const Bgr first =
          ycbcr_to_bgr(_mm256_unpacklo_epi8(luma, cb), _mm256_unpacklo_epi8(luma, cr));
      const Bgr second =
          ycbcr_to_bgr(_mm256_unpackhi_epi8(luma, cb), _mm256_unpackhi_epi8(luma, cr));
      const __m256i b = _mm256_packus_epi16(first.b, second.b);
      const __m256i g = _mm256_packus_epi16(first.g, second.g);
      const __m256i r = _mm256_packus_epi16(first.r, second.r);
      const __m256i bg_lo = _mm256_unpacklo_epi8(b, g), bg_hi = _mm256_unpackhi_epi8(b, g);
      const __m256i ra_lo = _mm256_unpacklo_epi8(r, opaque),
                    ra_hi = _mm256_unpackhi_epi8(r, opaque);
      const __m256i q0 = _mm256_unpacklo_epi16(bg_lo, ra_lo),
                    q1 = _mm256_unpackhi_epi16(bg_lo, ra_lo);
      const __m256i q2 = _mm256_unpacklo_epi16(bg_hi, ra_hi),
                    q3 = _mm256_unpackhi_epi16(bg_hi, ra_hi);
      __m256i *out = reinterpret_cast<__m256i *>(d + 4 * i);
      _mm256_storeu_si256(out, _mm256_permute2x128_si256(q0, q1, 0x20));
      _mm256_storeu_si256(out + 1, _mm256_permute2x128_si256(q2, q3, 0x20));
      _mm256_storeu_si256(out + 2, _mm256_permute2x128_si256(q0, q1, 0x31));
      _mm256_storeu_si256(out + 3, _mm256_permute2x128_si256(q2, q3, 0x31));
    }
    return i;
  }
#endif
};

}  // namespace

void convert_I420_BGRA_kernel(std::uint8_t *d, const std::uint8_t *y, const std::uint8_t *u,
                              const std::uint8_t *v, int n) {
  run_line<I420ToBgra>(kernel_variant(), n, d, y, u, v);
}

}  // namespace pmf::colorspace
