// Packed 4:2:2 (YUY2, UYVY) and the planar layouts of the same samples: a pair's two lumas
// and its chroma in the luma and chroma planes (Y42B; I420, whose chroma line serves two lines).

#include <pmf/colorspace/colorspace_kernel_variant.h>
#include <pmf/colorspace/colorspace_kernels.h>

#ifdef PMF_COLORSPACE_AVX2
#include <immintrin.h>
#endif

namespace pmf::colorspace {
namespace {

// Byte positions in a pair of a packing: the lumas at |Luma| and |Luma| + 2, U and V at
// |Chroma| and |Chroma| + 2.
struct Yuy2 {
  // A pair is laid out Y0 U Y1 V, so the second luma and V each lie two bytes after their
  // partners.
  static constexpr int kLuma = 0, kChroma = 1;
};
struct Uyvy {
  // A pair is laid out U Y0 V Y1.
  static constexpr int kLuma = 1, kChroma = 0;
};

// Takes packed pairs apart. The packing is a template argument, so its offsets are constants in
// both routines. run_line() calls avx2() first where that variant runs, then plain() from the
// count it returned. A line of n pairs reads 4n bytes and writes 2n lumas, n U and n V.
template <typename Packing>
struct SplitPairs {
  // One line of n pairs, from pair |from| on.
  static void plain(std::uint8_t *y, std::uint8_t *u, std::uint8_t *v, const std::uint8_t *s,
                    int from, int n) {
    for (int i = from; i < n; ++i) {
      const std::uint8_t *pair = s + 4 * i;
      y[2 * i] = pair[Packing::kLuma];
      y[2 * i + 1] = pair[Packing::kLuma + 2];
      u[i] = pair[Packing::kChroma];
      v[i] = pair[Packing::kChroma + 2];
    }
  }

#ifdef PMF_COLORSPACE_AVX2
  // 16 pairs at a time. Within each 128-bit lane, four pairs to their eight lumas, four U and
  // four V; the lanes' runs are then gathered in order. Returns the pairs done.
  PMF_TARGET_AVX2 static int avx2(std::uint8_t *y, std::uint8_t *u, std::uint8_t *v,
                                  const std::uint8_t *s, int n) {
    constexpr char L = Packing::kLuma, C = Packing::kChroma;
    // For YUY2 (L = 0, C = 1) a lane's low eight bytes come from 0, 2 ... 14, the next four from
    // 1, 5, 9, 13 (U) and the last four from 3, 7, 11, 15 (V). The indices are given twice because
    // the shuffle cannot cross 128-bit lanes.
    const __m256i by_component = _mm256_setr_epi8(
        L, L + 2, L + 4, L + 6, L + 8, L + 10, L + 12, L + 14, C, C + 4, C + 8, C + 12, C + 2,
        C + 6, C + 10, C + 14, L, L + 2, L + 4, L + 6, L + 8, L + 10, L + 12, L + 14, C, C + 4,
        C + 8, C + 12, C + 2, C + 6, C + 10, C + 14);
    int i = 0;
    // Only whole blocks are taken, so loads and stores stay within the line's n pairs. With n = 40
    // the loop stops at 32 and plain() does the last 8; with n below 16 it returns 0 and plain()
    // does the whole line.
    for (; i + 16 <= n; i += 16) {
      // Pairs 0..3 and 4..7, then 8..11 and 12..15.
      const __m256i a = _mm256_shuffle_epi8(
          _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + 4 * i)), by_component);
      const __m256i b = _mm256_shuffle_epi8(
          _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + 4 * i + 32)), by_component);
      // The unpack leaves the lumas of pairs 0..3, 8..11, 4..7 and 12..15; 0xd8 picks quadwords 0,
      // 2, 1, 3, which swaps the middle two back into order.
      const __m256i lumas = _mm256_permute4x64_epi64(_mm256_unpacklo_epi64(a, b), 0xd8);
      // U and V of pairs 0..3, 8..11, 4..7 and 12..15.
      const __m256i chroma = _mm256_permutevar8x32_epi32(_mm256_unpackhi_epi64(a, b),
                                                         _mm256_setr_epi32(0, 4, 2, 6, 1, 5, 3, 7));
      _mm256_storeu_si256(reinterpret_cast<__m256i *>(y + 2 * i), lumas);
      // The permute has put the 16 U bytes in the low half, in pair order, and the 16 V bytes in
      // the high half.
      _mm_storeu_si128(reinterpret_cast<__m128i *>(u + i), _mm256_castsi256_si128(chroma));
      _mm_storeu_si128(reinterpret_cast<__m128i *>(v + i), _mm256_extracti128_si256(chroma, 1));
    }
    return i;
  }
#endif
};

// The inverse of SplitPairs, with the same division of work: avx2() does whole blocks of 16 pairs
// and plain() the rest. Each line of n pairs writes 4n bytes.
template <typename Packing>
struct MergePairs {
  static void plain(std::uint8_t *d, const std::uint8_t *y, const std::uint8_t *u,
                    const std::uint8_t *v, int from, int n) {
    for (int i = from; i < n; ++i) {
      std::uint8_t *pair = d + 4 * i;
      pair[Packing::kLuma] = y[2 * i];
      pair[Packing::kLuma + 2] = y[2 * i + 1];
      pair[Packing::kChroma] = u[i];
      pair[Packing::kChroma + 2] = v[i];
    }
  }

#ifdef PMF_COLORSPACE_AVX2
  // 16 pairs at a time: U and V interleaved, then with the lumas within 128-bit lanes, which
  // makes pixels 0..7 and 16..23 in one register and 8..15 and 24..31 in the other.
  PMF_TARGET_AVX2 static int avx2(std::uint8_t *d, const std::uint8_t *y, const std::uint8_t *u,
                                  const std::uint8_t *v, int n) {
    int i = 0;
    for (; i + 16 <= n; i += 16) {
      const __m128i cb = _mm_loadu_si128(reinterpret_cast<const __m128i *>(u + i));
      const __m128i cr = _mm_loadu_si128(reinterpret_cast<const __m128i *>(v + i));
      // Built from two 128-bit unpacks so that the low lane holds the chroma of pairs 0..7 and the
      // high lane that of 8..15. These match the lanes of the lumas, pixels 0..15 and 16..31, as
      // the lane-wise unpacks below require.
      const __m256i chroma =
          _mm256_setr_m128i(_mm_unpacklo_epi8(cb, cr), _mm_unpackhi_epi8(cb, cr));
      const __m256i lumas = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(y + 2 * i));
      // The first operand lands on the even bytes, so the lumas go first for YUY2 and the chroma
      // first for UYVY. Swapping the operands is all that tells the two packings apart here.
      const __m256i lo = Packing::kLuma == 0 ? _mm256_unpacklo_epi8(lumas, chroma)
                                             : _mm256_unpacklo_epi8(chroma, lumas);
      const __m256i hi = Packing::kLuma == 0 ? _mm256_unpackhi_epi8(lumas, chroma)
                                             : _mm256_unpackhi_epi8(chroma, lumas);
      __m256i *out = reinterpret_cast<__m256i *>(d + 4 * i);
      // 0x20 joins the low lanes of both registers, pixels 0..7 and 8..15; 0x31 below joins the
      // high lanes, 16..23 and 24..31. Storing lo and hi as they are would exchange the middle two
      // groups of eight pixels.
      _mm256_storeu_si256(out, _mm256_permute2x128_si256(lo, hi, 0x20));
      _mm256_storeu_si256(out + 1, _mm256_permute2x128_si256(lo, hi, 0x31));
    }
    return i;
  }
#endif
};

template <typename Packing>
void split_lines(std::uint8_t *y, int ys, std::uint8_t *u, int us, std::uint8_t *v, int vs,
                 const std::uint8_t *s, int ss, int n, int m) {
  // Read once per call, so that the lines of one call run the same variant even if another is
  // forced meanwhile.
  const KernelVariant variant = kernel_variant();
  for (int j = 0; j < m; ++j)
    run_line<SplitPairs<Packing>>(variant, n, kernel_row(y, ys, j), kernel_row(u, us, j),
                                  kernel_row(v, vs, j), kernel_row(s, ss, j));
}

// The arrays go to run_line() in the order of MergePairs' parameters, destination first; it
// appends the range itself. Each row is found from its own stride, so padding after a line's n
// pairs is left untouched.
template <typename Packing>
void merge_lines(std::uint8_t *d, int ds, const std::uint8_t *y, int ys, const std::uint8_t *u,
                 int us, const std::uint8_t *v, int vs, int n, int m) {
  const KernelVariant variant = kernel_variant();
  for (int j = 0; j < m; ++j)
    run_line<MergePairs<Packing>>(variant, n, kernel_row(d, ds, j), kernel_row(y, ys, j),
                                  kernel_row(u, us, j), kernel_row(v, vs, j));
}

// The second line's chroma is the one kept.
template <typename Packing>
void split_line_pair(std::uint8_t *y1, std::uint8_t *y2, std::uint8_t *u, std::uint8_t *v,
                     const std::uint8_t *s1, const std::uint8_t *s2, int n) {
  const KernelVariant variant = kernel_variant();
  // Both calls write the same u and v, so their order matters: if the first line has U 100 and the
  // second 120, u ends as 120. The chroma is replaced, not averaged, and exchanging the calls
  // would keep the first line's.
  run_line<SplitPairs<Packing>>(variant, n, y1, u, v, s1);
  run_line<SplitPairs<Packing>>(variant, n, y2, u, v, s2);
}

// Both packed lines read the same chroma line, so each U and V sample ends up in two pairs, one
// above the other.
template <typename Packing>
void merge_line_pair(std::uint8_t *d1, std::uint8_t *d2, const std::uint8_t *y1,
                     const std::uint8_t *y2, const std::uint8_t *u, const std::uint8_t *v, int n) {
  const KernelVariant variant = kernel_variant();
  run_line<MergePairs<Packing>>(variant, n, d1, y1, u, v);
  run_line<MergePairs<Packing>>(variant, n, d2, y2, u, v);
}

}  // namespace

void convert_YUY2_Y42B_kernel(std::uint8_t *y, int ys, std::uint8_t *u, int us, std::uint8_t *v,
                              int vs, const std::uint8_t *s, int ss, int n, int m) {
  split_lines<Yuy2>(y, ys, u, us, v, vs, s, ss, n, m);
}

void convert_UYVY_Y42B_kernel(std::uint8_t *y, int ys, std::uint8_t *u, int us, std::uint8_t *v,
                              int vs, const std::uint8_t *s, int ss, int n, int m) {
  split_lines<Uyvy>(y, ys, u, us, v, vs, s, ss, n, m);
}

void convert_Y42B_YUY2_kernel(std::uint8_t *d, int ds, const std::uint8_t *y, int ys,
                              const std::uint8_t *u, int us, const std::uint8_t *v, int vs, int n,
                              int m) {
  merge_lines<Yuy2>(d, ds, y, ys, u, us, v, vs, n, m);
}

void convert_Y42B_UYVY_kernel(std::uint8_t *d, int ds, const std::uint8_t *y, int ys,
                              const std::uint8_t *u, int us, const std::uint8_t *v, int vs, int n,
                              int m) {
  merge_lines<Uyvy>(d, ds, y, ys, u, us, v, vs, n, m);
}

// Handles a single pair of lines and takes no strides, so stepping through a frame is left to the
// caller.
void convert_YUY2_I420_kernel(std::uint8_t *y1, std::uint8_t *y2, std::uint8_t *u, std::uint8_t *v,
                              const std::uint8_t *s1, const std::uint8_t *s2, int n) {
  split_line_pair<Yuy2>(y1, y2, u, v, s1, s2, n);
}

void convert_UYVY_I420_kernel(std::uint8_t *y1, std::uint8_t *y2, std::uint8_t *u, std::uint8_t *v,
                              const std::uint8_t *s1, const std::uint8_t *s2, int n) {
  split_line_pair<Uyvy>(y1, y2, u, v, s1, s2, n);
}

void convert_I420_YUY2_kernel(std::uint8_t *d1, std::uint8_t *d2, const std::uint8_t *y1,
                              const std::uint8_t *y2, const std::uint8_t *u, const std::uint8_t *v,
                              int n) {
  merge_line_pair<Yuy2>(d1, d2, y1, y2, u, v, n);
}

// With U 90, lumas 16 and 17 and V 240, the pair is written as 90, 16, 240, 17; the second line
// repeats the 90 and 240 around its own lumas.
void convert_I420_UYVY_kernel(std::uint8_t *d1, std::uint8_t *d2, const std::uint8_t *y1,
                              const std::uint8_t *y2, const std::uint8_t *u, const std::uint8_t *v,
                              int n) {
  merge_line_pair<Uyvy>(d1, d2, y1, y2, u, v, n);
}

}  // namespace pmf::colorspace
