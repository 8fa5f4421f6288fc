// AYUV and planar 4:4:4 (Y444): the same samples, interleaved or in three planes.

#include <pmf/colorspace/colorspace_kernel_variant.h>
#include <pmf/colorspace/colorspace_kernels.h>

#include <array>

#ifdef PMF_COLORSPACE_AVX2
#include <immintrin.h>
#endif

namespace pmf::colorspace {
namespace {

#ifdef PMF_COLORSPACE_AVX2
// The vectors take 32 pixels at a time, in four registers of eight AYUV pixels. A register
// holds pixels 8k .. 8k + 3 in its low 128-bit lane and 8k + 4 .. 8k + 7 in its high lane;
// each lane has four 4-byte slots. Register k keeps component j (Y 0, U 1, V 2, alpha 3) of
// its four pixels in slot (k + j) mod 4, so that a plane's bytes come from one slot of each
// register by blends, which run on more of the processor's units than shuffles do.
using Mask = std::array<std::int8_t, 32>;

// Offset of component j in an AYUV pixel.
constexpr int kAyuvOffset[4] = {1, 2, 3, 0};

// The byte shuffle between register k's AYUV pixels and its slots.
constexpr Mask slots_of_register(int k) {
  Mask mask{};
  for (int lane = 0; lane < 2; ++lane) {
    for (int slot = 0; slot < 4; ++slot) {
      const int offset = kAyuvOffset[(slot - k + 4) % 4];
      for (int pixel = 0; pixel < 4; ++pixel)
        mask[16 * lane + 4 * slot + pixel] = static_cast<std::int8_t>(4 * pixel + offset);
    }
  }
  return mask;
}
constexpr Mask pixels_of_register(int k) {
  Mask mask{};
  for (int lane = 0; lane < 2; ++lane) {
    for (int pixel = 0; pixel < 4; ++pixel) {
      for (int j = 0; j < 4; ++j)
        mask[16 * lane + 4 * pixel + kAyuvOffset[j]] =
            static_cast<std::int8_t>(4 * ((k + j) % 4) + pixel);
    }
  }
  return mask;
}

// The 4-byte groups of a plane's 32 pixels (group g: pixels 4g .. 4g + 3) in the order of the
// slots that hold component j: group of register k and lane l in lane l, slot (k + j) mod 4.
constexpr std::array<int, 8> slot_order(int j) {
  std::array<int, 8> order{};
  for (int lane = 0; lane < 2; ++lane) {
    for (int slot = 0; slot < 4; ++slot)
      order[4 * lane + slot] = 2 * ((slot - j + 4) % 4) + lane;
  }
  return order;
}
// And back: position p of the plane (group p) from the slots.
constexpr std::array<int, 8> plane_order(int j) {
  std::array<int, 8> order{};
  for (int p = 0; p < 8; ++p)
    order[p] = 4 * (p % 2) + (p / 2 + j) % 4;
  return order;
}

PMF_TARGET_AVX2 inline __m256i load(const void *p) {
  return _mm256_loadu_si256(static_cast<const __m256i *>(p));
}
PMF_TARGET_AVX2 inline void store(std::uint8_t *p, __m256i value) {
  _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), value);
}
template <typename Array>
PMF_TARGET_AVX2 inline __m256i constant(const Array &array) {
  return load(array.data());
}

// Slot 0 of each lane from |a|, slot 1 from |b|, slot 2 from |c|, slot 3 from |d|.
PMF_TARGET_AVX2 inline __m256i blend_slots(__m256i a, __m256i b, __m256i c, __m256i d) {
  return _mm256_blend_epi32(_mm256_blend_epi32(a, b, 0x22), _mm256_blend_epi32(c, d, 0x88), 0xcc);
}

#endif

struct SplitAyuv {
  static void plain(std::uint8_t *y, std::uint8_t *u, std::uint8_t *v, const std::uint8_t *s,
                    int from, int n) {
    for (int i = from; i < n; ++i) {
      y[i] = s[4 * i + 1];
      u[i] = s[4 * i + 2];
      v[i] = s[4 * i + 3];
    }
  }

#ifdef PMF_COLORSPACE_AVX2
  PMF_TARGET_AVX2 static int avx2(std::uint8_t *y, std::uint8_t *u, std::uint8_t *v,
                                  const std::uint8_t *s, int n) {
    static constexpr Mask kSlots[4] = {slots_of_register(0), slots_of_register(1),
                                       slots_of_register(2), slots_of_register(3)};
    static constexpr std::array<int, 8> kPlane[3] = {plane_order(0), plane_order(1),
                                                     plane_order(2)};
    const __m256i slots0 = constant(kSlots[0]), slots1 = constant(kSlots[1]),
                  slots2 = constant(kSlots[2]), slots3 = constant(kSlots[3]);
    const __m256i luma_order = constant(kPlane[0]), cb_order = constant(kPlane[1]),
                  cr_order = constant(kPlane[2]);
    int i = 0;
    for (; i + 32 <= n; i += 32) {
      const std::uint8_t *in = s + 4 * i;
      const __m256i r0 = _mm256_shuffle_epi8(load(in), slots0);
      const __m256i r1 = _mm256_shuffle_epi8(load(in + 32), slots1);
      const __m256i r2 = _mm256_shuffle_epi8(load(in + 64), slots2);
      const __m256i r3 = _mm256_shuffle_epi8(load(in + 96), slots3);
      store(y + i, _mm256_permutevar8x32_epi32(blend_slots(r0, r1, r2, r3), luma_order));
      store(u + i, _mm256_permutevar8x32_epi32(blend_slots(r3, r0, r1, r2), cb_order));
      store(v + i, _mm256_permutevar8x32_epi32(blend_slots(r2, r3, r0, r1), cr_order));
    }
    return i;
  }
#endif
};

struct MergeAyuv {
  static void plain(std::uint8_t *d, const std::uint8_t *y, const std::uint8_t *u,
                    const std::uint8_t *v, int from, int n) {
    for (int i = from; i < n; ++i) {
      d[4 * i] = 255;
      d[4 * i + 1] = y[i];
      d[4 * i + 2] = u[i];
      d[4 * i + 3] = v[i];
    }
  }

#ifdef PMF_COLORSPACE_AVX2
  PMF_TARGET_AVX2 static int avx2(std::uint8_t *d, const std::uint8_t *y, const std::uint8_t *u,
                                  const std::uint8_t *v, int n) {
    static constexpr Mask kPixels[4] = {pixels_of_register(0), pixels_of_register(1),
                                        pixels_of_register(2), pixels_of_register(3)};
    static constexpr std::array<int, 8> kSlotOrder[3] = {slot_order(0), slot_order(1),
                                                         slot_order(2)};
    const __m256i pixels0 = constant(kPixels[0]), pixels1 = constant(kPixels[1]),
                  pixels2 = constant(kPixels[2]), pixels3 = constant(kPixels[3]);
    const __m256i luma_slots = constant(kSlotOrder[0]), cb_slots = constant(kSlotOrder[1]),
                  cr_slots = constant(kSlotOrder[2]);
    const __m256i a = _mm256_set1_epi8(-1);
    int i = 0;
    for (; i + 32 <= n; i += 32) {
      const __m256i ly = _mm256_permutevar8x32_epi32(load(y + i), luma_slots);
      const __m256i cb = _mm256_permutevar8x32_epi32(load(u + i), cb_slots);
      const __m256i cr = _mm256_permutevar8x32_epi32(load(v + i), cr_slots);
      std::uint8_t *out = d + 4 * i;
      store(out, _mm256_shuffle_epi8(blend_slots(ly, cb, cr, a), pixels0));
      store(out + 32, _mm256_shuffle_epi8(blend_slots(a, ly, cb, cr), pixels1));
      store(out + 64, _mm256_shuffle_epi8(blend_slots(cr, a, ly, cb), pixels2));
      store(out + 96, _mm256_shuffle_epi8(blend_slots(cb, cr, a, ly), pixels3));
    }
    return i;
  }
#endif
};

}  // namespace

void convert_AYUV_Y444_kernel(std::uint8_t *y, int ys, std::uint8_t *u, int us, std::uint8_t *v,
                              int vs, const std::uint8_t *s, int ss, int n, int m) {
  const KernelVariant variant = kernel_variant();
  for (int j = 0; j < m; ++j)
    run_line<SplitAyuv>(variant, n, kernel_row(y, ys, j), kernel_row(u, us, j),
                        kernel_row(v, vs, j), kernel_row(s, ss, j));
}

void convert_Y444_AYUV_kernel(std::uint8_t *d, int ds, const std::uint8_t *y, int ys,
                              const std::uint8_t *u, int us, const std::uint8_t *v, int vs, int n,
                              int m) {
  const KernelVariant variant = kernel_variant();
  for (int j = 0; j < m; ++j)
    run_line<MergeAyuv>(variant, n, kernel_row(d, ds, j), kernel_row(y, ys, j),
                        kernel_row(u, us, j), kernel_row(v, vs, j));
}

}  // namespace pmf::colorspace
