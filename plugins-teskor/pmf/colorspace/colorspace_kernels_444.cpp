// AYUV and planar 4:4:4 (Y444): the same samples, interleaved or in three planes.

#include "plugins-teskor/pmf/colorspace/colorspace_kernel_variant.h"
#include "plugins-teskor/pmf/colorspace/colorspace_kernels.h"

#ifdef PMF_COLORSPACE_AVX2
#include <immintrin.h>
#endif

namespace pmf::colorspace {
namespace {

// Converts between AYUV, four bytes a pixel in the order A, Y, U, V, and three full-size planes of
// Y, U and V. Each exported kernel walks the rows and, where the build and the running variant
// allow AVX2, lets a vector routine take blocks of 32 pixels. That routine returns how many pixels
// it has done, and the plain loop carries on from there to the end of the row, so both must give
// the same bytes. Splitting drops alpha and merging writes 255, so alpha does not survive a round
// trip.
void split_ayuv_plain(std::uint8_t *y, std::uint8_t *u, std::uint8_t *v, const std::uint8_t *s,
                      int from, int n) {
  for (int i = from; i < n; ++i) {
    y[i] = s[4 * i + 1];
    u[i] = s[4 * i + 2];
    v[i] = s[4 * i + 3];
  }
}

// The planes hold no alpha, so each pixel is made opaque. With from equal to n, as when the vector
// routine took the whole row, nothing is written.
void merge_ayuv_plain(std::uint8_t *d, const std::uint8_t *y, const std::uint8_t *u,
                      const std::uint8_t *v, int from, int n) {
  for (int i = from; i < n; ++i) {
    d[4 * i] = 255;
    d[4 * i + 1] = y[i];
    d[4 * i + 2] = u[i];
    d[4 * i + 3] = v[i];
  }
}

#ifdef PMF_COLORSPACE_AVX2
// Unaligned access, as nothing here requires aligned rows or planes.
PMF_TARGET_AVX2 inline __m256i load(const std::uint8_t *p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}
PMF_TARGET_AVX2 inline void store(std::uint8_t *p, __m256i value) {
  _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), value);
}

// Eight AYUV pixels as four 8-byte runs: their lumas, U, V and alphas.
PMF_TARGET_AVX2 inline __m256i group_ayuv(const std::uint8_t *s) {
  // Within each 128-bit lane, four pixels to Y0..Y3 U0..U3 V0..V3 A0..A3; then the lanes'
  // runs side by side.
  const __m256i by_component = _mm256_shuffle_epi8(
      load(s), _mm256_setr_epi8(1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8, 12, 1, 5, 9, 13,
                                2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8, 12));
  // Dwords 0 and 4 are the two lanes' luma runs, so this order puts Y0..Y3 and Y4..Y7 in the first
  // 8 bytes, then U, V and alpha likewise.
  return _mm256_permutevar8x32_epi32(by_component, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

// 32 pixels at a time.
PMF_TARGET_AVX2 int split_ayuv_avx2(std::uint8_t *y, std::uint8_t *u, std::uint8_t *v,
                                    const std::uint8_t *s, int n) {
  int i = 0;
  // Whole blocks only, since a pass reads 128 source bytes and writes 32 to each plane: n = 70
  // stops at 64 and leaves six pixels to the plain loop.
  for (; i + 32 <= n; i += 32) {
    const __m256i r0 = group_ayuv(s + 4 * i), r1 = group_ayuv(s + 4 * i + 32),
                  r2 = group_ayuv(s + 4 * i + 64), r3 = group_ayuv(s + 4 * i + 96);
    // Pixels 0..15 and 16..31: lumas in the low lanes and V in the high lanes; U and alphas.
    const __m256i yv0 = _mm256_unpacklo_epi64(r0, r1), ua0 = _mm256_unpackhi_epi64(r0, r1);
    const __m256i yv1 = _mm256_unpacklo_epi64(r2, r3), ua1 = _mm256_unpackhi_epi64(r2, r3);
    // 0x20 joins the two low lanes, here lumas 0..15 and 16..31; 0x31 joins the high lanes, which
    // hold V. The alphas in the high lanes of ua0 and ua1 are not stored.
    store(y + i, _mm256_permute2x128_si256(yv0, yv1, 0x20));
    store(u + i, _mm256_permute2x128_si256(ua0, ua1, 0x20));
    store(v + i, _mm256_permute2x128_si256(yv0, yv1, 0x31));
  }
  return i;
}

// 32 pixels at a time. The unpacks interleave within 128-bit lanes: the low lanes make pixels
// 0..15 and the high lanes pixels 16..31, four pixels a register.
PMF_TARGET_AVX2 int merge_ayuv_avx2(std::uint8_t *d, const std::uint8_t *y, const std::uint8_t *u,
                                    const std::uint8_t *v, int n) {
  const __m256i opaque = _mm256_set1_epi8(-1);
  int i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i luma = load(y + i), cb = load(u + i), cr = load(v + i);
    // Pairing A with Y and U with V first lets the 16-bit unpacks below produce A, Y, U, V in
    // memory order.
    const __m256i ay_lo = _mm256_unpacklo_epi8(opaque, luma),
                  ay_hi = _mm256_unpackhi_epi8(opaque, luma);
    const __m256i uv_lo = _mm256_unpacklo_epi8(cb, cr), uv_hi = _mm256_unpackhi_epi8(cb, cr);
    const __m256i p0 = _mm256_unpacklo_epi16(ay_lo, uv_lo),
                  p1 = _mm256_unpackhi_epi16(ay_lo, uv_lo);
    const __m256i p2 = _mm256_unpacklo_epi16(ay_hi, uv_hi),
                  p3 = _mm256_unpackhi_epi16(ay_hi, uv_hi);
    std::uint8_t *out = d + 4 * i;
    // p0 holds pixels 0..3 and 16..19, p1 holds 4..7 and 20..23, so their low lanes make pixels
    // 0..7 and their high lanes, stored third, 16..23.
    store(out, _mm256_permute2x128_si256(p0, p1, 0x20));
    store(out + 32, _mm256_permute2x128_si256(p2, p3, 0x20));
    store(out + 64, _mm256_permute2x128_si256(p0, p1, 0x31));
    store(out + 96, _mm256_permute2x128_si256(p2, p3, 0x31));
  }
  return i;
}
#endif

}  // namespace

void convert_AYUV_Y444_kernel(std::uint8_t *y, int ys, std::uint8_t *u, int us, std::uint8_t *v,
                              int vs, const std::uint8_t *s, int ss, int n, int m) {
  [[maybe_unused]] const KernelVariant variant = kernel_variant();
  for (int j = 0; j < m; ++j) {
    std::uint8_t *yl = kernel_row(y, ys, j), *ul = kernel_row(u, us, j), *vl = kernel_row(v, vs, j);
    const std::uint8_t *sl = kernel_row(s, ss, j);
    // Stays 0 without AVX2, and the plain loop then does the whole row.
    int done = 0;
#ifdef PMF_COLORSPACE_AVX2
    if (variant == KernelVariant::kAvx2)
      done = split_ayuv_avx2(yl, ul, vl, sl, n);
#endif
    split_ayuv_plain(yl, ul, vl, sl, done, n);
  }
}

void convert_Y444_AYUV_kernel(std::uint8_t *d, int ds, const std::uint8_t *y, int ys,
                              const std::uint8_t *u, int us, const std::uint8_t *v, int vs, int n,
                              int m) {
  [[maybe_unused]] const KernelVariant variant = kernel_variant();
  for (int j = 0; j < m; ++j) {
    std::uint8_t *dl = kernel_row(d, ds, j);
    const std::uint8_t *yl = kernel_row(y, ys, j), *ul = kernel_row(u, us, j),
                       *vl = kernel_row(v, vs, j);
    int done = 0;
#ifdef PMF_COLORSPACE_AVX2
    if (variant == KernelVariant::kAvx2)
      done = merge_ayuv_avx2(dl, yl, ul, vl, n);
#endif
    merge_ayuv_plain(dl, yl, ul, vl, done, n);
  }
}

}  // namespace pmf::colorspace
