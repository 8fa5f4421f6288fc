// The 2-tap horizontal resampling of the cog frames, plain and with SSSE3 shuffles.
#include "plugins-teskor/ext/cog/coglinear.h"

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Set on x86 alone; elsewhere the SSSE3 entry point below just forwards to the plain version, so
// callers can name it on every platform.
#define COG_LINEAR_X86 1
#endif

namespace pmf::cog {
namespace {

constexpr int kBlock = 8;    // outputs a block
constexpr int kWindow = 16;  // source bytes a block may read

// Rounds up to the next multiple of 16: 0 stays 0, 16 stays 16 and 17 becomes 32.
gsize round16(gsize n) {
  return (n + 15) & ~gsize(15);
}

// Outputs [from, t->width) sample by sample.
void resample_samples(guint8 *d, const guint8 *s, const LinearTable *t, int from, int to) {
  for (int j = from; j < to; j++) {
    const int a = s[t->x[2 * j]], b = s[t->x[2 * j + 1]];
    // The two weights sum to 256, so the shift by 8 restores the range: a = 100, b = 200, f = 64
    // gives (19200 + 12800) >> 8 = 125.
    d[j] = static_cast<guint8>((a * (256 - t->f[j]) + b * t->f[j]) >> 8);
  }
}

}  // namespace

gsize linear_table_size(int width) {
  const gsize n_blocks = gsize(std::max(width, 0)) / kBlock;
  // These terms must cover the arrays that linear_table_init lays out: per block 16 weights of two
  // bytes, 16 shuffle bytes and one start; per output two positions and a fraction.
  return round16(sizeof(LinearTable)) + n_blocks * (2 * kWindow + kWindow + sizeof(int)) +
         round16(gsize(std::max(width, 0)) * (2 * sizeof(int) + sizeof(guint16)));
}

const LinearTable *linear_table_init(void *memory, int src_width, int width, gint64 step) {
  auto *t = static_cast<LinearTable *>(memory);
  auto *p = static_cast<guint8 *>(memory) + round16(sizeof(LinearTable));
  width = std::max(width, 0);
  t->width = width;
  t->src_width = src_width;
  t->n_blocks = width / kBlock;
  auto *weights = reinterpret_cast<guint16 *>(p);
  p += gsize(t->n_blocks) * kWindow * sizeof(guint16);
  guint8 *shuffle = p;
  p += gsize(t->n_blocks) * kWindow;
  auto *start = reinterpret_cast<int *>(p);
  p += gsize(t->n_blocks) * sizeof(int);
  auto *x = reinterpret_cast<int *>(p);
  p += gsize(width) * 2 * sizeof(int);
  auto *f = reinterpret_cast<guint16 *>(p);

  for (int j = 0; j < width; j++) {
    // The 16.16 position: with step 98304 (1.5), output 3 sits at 294912, which is sample 4 with
    // fraction 128, an even mix of samples 4 and 5.
    const gint64 acc = j * step;
    // The clamp needs src_width of at least 1. Past the right end both positions become the last
    // sample, so the fraction no longer matters.
    x[2 * j] = std::clamp(static_cast<int>(acc >> 16), 0, src_width - 1);
    x[2 * j + 1] = std::clamp(static_cast<int>(acc >> 16) + 1, 0, src_width - 1);
    f[j] = static_cast<guint16>((acc >> 8) & 0xff);
  }
  for (int b = 0; b < t->n_blocks; b++) {
    const int *bx = x + 2 * b * kBlock;
    const int first = bx[0], last = *std::max_element(bx, bx + 2 * kBlock);
    // The window must begin at the lowest sample, reach the highest within 16 bytes and end inside
    // the source line. At step 2.0 the first block reads samples 0 to 15 and fits; at 2.5 it
    // reaches sample 18 and does not.
    const bool fits = *std::min_element(bx, bx + 2 * kBlock) == first && last - first < kWindow &&
                      first + kWindow <= src_width;
    start[b] = fits ? first : -1;
    for (int k = 0; k < kBlock; k++) {
      shuffle[b * kWindow + k] = static_cast<guint8>(fits ? bx[2 * k] - first : 0);
      shuffle[b * kWindow + kBlock + k] = static_cast<guint8>(fits ? bx[2 * k + 1] - first : 0);
      const guint16 frac = f[b * kBlock + k];
      // Weights are 16 bits wide because a fraction of 0 gives 256, which a byte cannot hold.
      weights[b * kWindow + k] = static_cast<guint16>(256 - frac);
      weights[b * kWindow + kBlock + k] = frac;
    }
  }
  t->x = x;
  t->f = f;
  t->block_start = start;
  t->block_shuffle = shuffle;
  t->block_weights = weights;
  return t;
}

void linear_resample_line_c(guint8 *d, const guint8 *s, const LinearTable *t) {
  resample_samples(d, s, t, 0, t->width);
}

#ifdef COG_LINEAR_X86

// Each block: one 16-byte load of its window, one shuffle gathering its 8 a and 8 b samples,
// and the weighted sum in 16 bits (at most 255 * 256, so it never wraps).
__attribute__((target("ssse3"))) void linear_resample_line_ssse3(guint8 *d, const guint8 *s,
                                                                 const LinearTable *t) {
  const __m128i zero = _mm_setzero_si128();
  for (int b = 0; b < t->n_blocks; b++) {
    const int first = t->block_start[b];
    if (first < 0) {
      resample_samples(d, s, t, b * kBlock, (b + 1) * kBlock);
      continue;
    }
    // Unaligned load, since a window may start at any sample; linear_table_init has checked that
    // all 16 bytes lie in the line.
    const __m128i window = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + first));
    const __m128i ab = _mm_shuffle_epi8(
        window, _mm_loadu_si128(reinterpret_cast<const __m128i *>(t->block_shuffle + b * kWindow)));
    const auto *w = reinterpret_cast<const __m128i *>(t->block_weights + b * kWindow);
    const __m128i sum =
        _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(ab, zero), _mm_loadu_si128(w)),
                      _mm_mullo_epi16(_mm_unpackhi_epi8(ab, zero), _mm_loadu_si128(w + 1)));
    // After the shift each sum is at most 255, so the pack does not saturate; just 8 bytes are
    // stored, the block's own outputs.
    _mm_storel_epi64(reinterpret_cast<__m128i *>(d + b * kBlock),
                     _mm_packus_epi16(_mm_srli_epi16(sum, 8), zero));
  }
  // The outputs after the last full block: a width of 20 leaves 16 to 19.
  resample_samples(d, s, t, t->n_blocks * kBlock, t->width);
}

bool linear_resample_has_ssse3() {
  // The processor is asked once; later calls read the stored answer, which matters because
  // linear_resample_line asks for each line.
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}

#else

void linear_resample_line_ssse3(guint8 *d, const guint8 *s, const LinearTable *t) {
  linear_resample_line_c(d, s, t);
}

bool linear_resample_has_ssse3() {
  return false;
}

#endif

void linear_resample_line(guint8 *d, const guint8 *s, const LinearTable *t) {
  if (linear_resample_has_ssse3())
    linear_resample_line_ssse3(d, s, t);
  else
    linear_resample_line_c(d, s, t);
}

}  // namespace pmf::cog
