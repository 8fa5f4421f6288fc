// The arithmetic of videobalance. The luma, and the chroma when the hue is left alone, go
// through a table of the 256 results, worked out once per call; the chroma otherwise through
// its 16.16 fixed-point sums. Rows of adjacent samples take SIMD kernels where the processor
// has them, with the same results exactly: the table looked up 64 samples at a time in AVX-512
// VBMI, or else its sums worked in AVX2 16-bit lanes; the chroma sums in AVX2 from 16-bit pair
// products added up in 32 bits. The rest, and samples spaced apart, go through the plain loops.

#include "plugins-oskel/pmf/videofilter/videobalance_process.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define PMF_VIDEOBALANCE_X86 1
#endif

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define PMF_VIDEOBALANCE_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define PMF_VIDEOBALANCE_CLONES
#endif

namespace pmf::videofilter {
namespace {

constexpr int kShift = 16;
constexpr std::int32_t kOne = 1 << kShift;
constexpr std::int32_t kHalf = 1 << (kShift - 1);

std::int32_t fixed(double value) {
  return std::int32_t(std::lround(value * kOne));
}

inline std::uint8_t clamp_shifted(std::int32_t value) {
  return std::uint8_t(std::clamp(value >> kShift, 0, 255));
}

// The U and V of grey, with the half that rounds the sums.
constexpr std::int32_t kCentre = (128 << kShift) + kHalf;

// A sample s to (s * scale + offset) >> 16, clamped, and its table. The scale lies within
// -2 and 2, the result before clamping within -512 and 511.
struct ByteMap {
  ByteMap(std::int32_t scale, std::int32_t offset) : scale(scale), offset(offset) {
    for (int s = 0; s < 256; ++s)
      table[std::size_t(s)] = clamp_shifted(s * scale + offset);
  }

  std::int32_t scale, offset;
  std::array<std::uint8_t, 256> table;
};

#ifdef PMF_VIDEOBALANCE_X86
const bool kHaveAvx2 = __builtin_cpu_supports("avx2");
const bool kHaveVbmi = __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512bw");

// The first samples of |row| (adjacent) looked up in |table| in runs of 64, two 128-byte
// halves of the table picked by the top bit of the sample; returns how many it did.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) int map_row_vbmi(
    std::uint8_t *row, int count, const std::array<std::uint8_t, 256> &table) {
  const __m512i t0 = _mm512_loadu_si512(table.data()), t1 = _mm512_loadu_si512(table.data() + 64);
  const __m512i t2 = _mm512_loadu_si512(table.data() + 128);
  const __m512i t3 = _mm512_loadu_si512(table.data() + 192);
  int i = 0;
  for (; i + 64 <= count; i += 64) {
    const __m512i s = _mm512_loadu_si512(row + i);
    _mm512_storeu_si512(
        row + i, _mm512_mask_blend_epi8(_mm512_movepi8_mask(s), _mm512_permutex2var_epi8(t0, s, t1),
                                        _mm512_permutex2var_epi8(t2, s, t3)));
  }
  return i;
}

// (s * scale + offset) >> 16 for 16 samples s in 16-bit lanes, exactly: with scale and offset
// split as 65536 high + low (low in 0 to 65535) it is
//   s high(scale) + high(offset) + ((s low(scale) + low(offset)) >> 16),
// whose last term is the high half of the 32-bit product, plus 1 when adding low(offset) to the
// product's low half carries, which is when that half is above 65535 - low(offset).
struct MapLanes {
  __m256i scale_high, scale_low, no_carry_above, offset_high;
};

__attribute__((target("avx2"))) __m256i map_lanes(const MapLanes &k, __m256i s) {
  const __m256i product_low = _mm256_mullo_epi16(s, k.scale_low);
  // All ones where it carries: an unsigned comparison, made signed by less 32768 both sides.
  const __m256i carry = _mm256_cmpgt_epi16(
      _mm256_xor_si256(product_low, _mm256_set1_epi16(std::int16_t(0x8000))), k.no_carry_above);
  return _mm256_add_epi16(
      _mm256_add_epi16(_mm256_mullo_epi16(s, k.scale_high), _mm256_mulhi_epu16(s, k.scale_low)),
      _mm256_sub_epi16(k.offset_high, carry));
}

// The first samples of |row| (adjacent) in runs of 32; returns how many it did.
__attribute__((target("avx2"))) int map_row_avx2(std::uint8_t *row, int count, const ByteMap &map) {
  const MapLanes k{_mm256_set1_epi16(std::int16_t(map.scale >> kShift)),
                   _mm256_set1_epi16(std::int16_t(map.scale & 0xffff)),
                   _mm256_set1_epi16(std::int16_t(32767 - (map.offset & 0xffff))),
                   _mm256_set1_epi16(std::int16_t(map.offset >> kShift))};
  const __m256i zero = _mm256_setzero_si256();
  int i = 0;
  for (; i + 32 <= count; i += 32) {
    auto *at = reinterpret_cast<__m256i *>(row + i);
    const __m256i bytes = _mm256_loadu_si256(at);
    // Unpacking and packing both go by 128-bit lane, so the samples come back in order; the
    // signed saturation of the pack is the clamp to 0 to 255.
    _mm256_storeu_si256(at, _mm256_packus_epi16(map_lanes(k, _mm256_unpacklo_epi8(bytes, zero)),
                                                map_lanes(k, _mm256_unpackhi_epi8(bytes, zero))));
  }
  return i;
}
#endif

// |count| samples of |row|, |step| bytes apart, through the map.
void map_row(std::uint8_t *row, int count, int step, const ByteMap &map) {
  int i = 0;
#ifdef PMF_VIDEOBALANCE_X86
  if (step == 1 && kHaveVbmi)
    i = map_row_vbmi(row, count, map.table);
  else if (step == 1 && kHaveAvx2)
    i = map_row_avx2(row, count, map);
#endif
  for (; i < count; ++i)
    row[i * step] = map.table[row[i * step]];
}

#ifdef PMF_VIDEOBALANCE_X86
// One chroma result, centre + c_u U + c_v V (U and V as they are, 0 to 255), against (U, V)
// pairs of 16-bit lanes: each coefficient split as 65536 high + low, low in -32768 to 32767,
// the halves in the 16-bit halves of every 32-bit lane, so that
//   result >> 16 = (high . (U, V)) + ((low . (U, V) + centre) >> 16).
struct ChromaLanes {
  __m256i high, low, centre;
};

// |for_u| and |for_v| in the 16-bit halves of every 32-bit lane.
__attribute__((target("avx2"))) __m256i pair_lanes(std::int32_t for_u, std::int32_t for_v) {
  return _mm256_set1_epi32(std::int32_t(std::uint32_t(std::uint16_t(for_u)) |
                                        std::uint32_t(std::uint16_t(for_v)) << 16));
}

__attribute__((target("avx2"))) ChromaLanes chroma_lanes(std::int32_t for_u, std::int32_t for_v,
                                                         std::int32_t centre) {
  const std::int32_t u_high = (for_u + kHalf) >> kShift, v_high = (for_v + kHalf) >> kShift;
  return {pair_lanes(u_high, v_high),
          pair_lanes(for_u - (u_high << kShift), for_v - (v_high << kShift)),
          _mm256_set1_epi32(centre)};
}

// The result >> 16 for 8 (U, V) pairs, in 32-bit lanes.
__attribute__((target("avx2"))) __m256i balance_chroma_lanes(const ChromaLanes &k, __m256i uv) {
  const __m256i low = _mm256_add_epi32(_mm256_madd_epi16(uv, k.low), k.centre);
  return _mm256_add_epi32(_mm256_madd_epi16(uv, k.high), _mm256_srai_epi32(low, kShift));
}

// The result of 32 samples, clamped to bytes, from their (U, V) pairs in 16-bit lanes, 8 to a
// vector, in the order the unpacking left them.
__attribute__((target("avx2"))) __m256i balance_chroma_bytes(const ChromaLanes &k,
                                                             const __m256i (&uv)[4]) {
  return _mm256_packus_epi16(
      _mm256_packs_epi32(balance_chroma_lanes(k, uv[0]), balance_chroma_lanes(k, uv[1])),
      _mm256_packs_epi32(balance_chroma_lanes(k, uv[2]), balance_chroma_lanes(k, uv[3])));
}

// The first samples of |u_row| and |v_row| (adjacent) in runs of 32; returns how many it did.
// With u = U - 128 and v = V - 128 the sums are centre + a u + b v and centre + a v - b u: the
// 128s go into the centres.
__attribute__((target("avx2"))) int chroma_row_avx2(std::uint8_t *u_row, std::uint8_t *v_row,
                                                    int count, std::int32_t a, std::int32_t b,
                                                    std::int32_t centre) {
  const ChromaLanes to_u = chroma_lanes(a, b, centre - 128 * (a + b));
  const ChromaLanes to_v = chroma_lanes(-b, a, centre - 128 * (a - b));
  const __m256i zero = _mm256_setzero_si256();
  int i = 0;
  for (; i + 32 <= count; i += 32) {
    auto *u_at = reinterpret_cast<__m256i *>(u_row + i);
    auto *v_at = reinterpret_cast<__m256i *>(v_row + i);
    const __m256i u = _mm256_loadu_si256(u_at), v = _mm256_loadu_si256(v_at);
    // Bytes U V U V..., then widened: samples 0-3 and 16-19, 4-7 and 20-23, 8-11 and 24-27,
    // 12-15 and 28-31, which the packs, also by 128-bit lane, put back in order.
    const __m256i first = _mm256_unpacklo_epi8(u, v), second = _mm256_unpackhi_epi8(u, v);
    const __m256i uv[4] = {_mm256_unpacklo_epi8(first, zero), _mm256_unpackhi_epi8(first, zero),
                           _mm256_unpacklo_epi8(second, zero), _mm256_unpackhi_epi8(second, zero)};
    _mm256_storeu_si256(u_at, balance_chroma_bytes(to_u, uv));
    _mm256_storeu_si256(v_at, balance_chroma_bytes(to_v, uv));
  }
  return i;
}
#endif

// U' = 128 + a u + b v and V' = 128 + a v - b u, with a and b in fixed point.
PMF_VIDEOBALANCE_CLONES void chroma_row(std::uint8_t *u_row, std::uint8_t *v_row, int count,
                                        int step, std::int32_t a, std::int32_t b) {
  if (step == 1) {
    int i = 0;
#ifdef PMF_VIDEOBALANCE_X86
    if (kHaveAvx2)
      i = chroma_row_avx2(u_row, v_row, count, a, b, kCentre);
#endif
    for (; i < count; ++i) {
      const std::int32_t u = u_row[i] - 128, v = v_row[i] - 128;
      u_row[i] = clamp_shifted(kCentre + a * u + b * v);
      v_row[i] = clamp_shifted(kCentre + a * v - b * u);
    }
    return;
  }
  for (int i = 0; i < count; ++i) {
    const std::int32_t u = u_row[i * step] - 128, v = v_row[i * step] - 128;
    u_row[i * step] = clamp_shifted(kCentre + a * u + b * v);
    v_row[i * step] = clamp_shifted(kCentre + a * v - b * u);
  }
}

std::uint8_t *row_of(const PmfVideoComponent &c, int y) {
  return c.data + std::size_t(y) * std::size_t(c.row_stride);
}

}  // namespace

void balance_luma(const BalanceSettings &settings, const PmfVideoComponent &y) {
  const std::int32_t scale = fixed(settings.contrast);
  const std::int32_t offset =
      fixed(16.0 - 16.0 * settings.contrast + 255.0 * settings.brightness) + kHalf;
  const ByteMap map(scale, offset);
  for (int row = 0; row < y.height; ++row)
    map_row(row_of(y, row), y.width, y.pixel_stride, map);
}

void balance_chroma(const BalanceSettings &settings, const PmfVideoComponent &u,
                    const PmfVideoComponent &v) {
  const double angle = G_PI * settings.hue;
  const std::int32_t a = fixed(settings.saturation * std::cos(angle));
  const std::int32_t b = fixed(settings.saturation * std::sin(angle));
  if (b == 0) {
    // U' and V' each depend on U or V alone: 128 + a u, a map of U or V.
    const ByteMap map(a, kCentre - 128 * a);
    for (int row = 0; row < u.height; ++row) {
      map_row(row_of(u, row), u.width, u.pixel_stride, map);
      map_row(row_of(v, row), v.width, v.pixel_stride, map);
    }
    return;
  }
  for (int row = 0; row < u.height; ++row)
    chroma_row(row_of(u, row), row_of(v, row), u.width, u.pixel_stride, a, b);
}

void balance_rgb(const BalanceSettings &settings, const PmfVideoComponent &r,
                 const PmfVideoComponent &g, const PmfVideoComponent &b) {
  const float contrast = float(settings.contrast);
  const float luma_offset = float(255.0 * settings.brightness);
  const double angle = G_PI * settings.hue;
  const float ca = float(settings.saturation * std::cos(angle));
  const float sa = float(settings.saturation * std::sin(angle));
  auto to_byte = [](float value) { return std::uint8_t(std::clamp(std::lround(value), 0L, 255L)); };
  for (int row = 0; row < r.height; ++row) {
    std::uint8_t *pr = row_of(r, row), *pg = row_of(g, row), *pb = row_of(b, row);
    for (int i = 0; i < r.width; ++i) {
      const float red = pr[i * r.pixel_stride], green = pg[i * g.pixel_stride],
                  blue = pb[i * b.pixel_stride];
      // BT.601 studio range, Y less its 16 and U, V less their 128.
      const float y = (65.481f * red + 128.553f * green + 24.966f * blue) / 255.0f;
      const float u = (-37.797f * red - 74.203f * green + 112.0f * blue) / 255.0f;
      const float v = (112.0f * red - 93.786f * green - 18.214f * blue) / 255.0f;
      const float y2 = contrast * y + luma_offset;
      const float u2 = ca * u + sa * v;
      const float v2 = ca * v - sa * u;
      pr[i * r.pixel_stride] = to_byte(1.164383562f * y2 + 1.596026786f * v2);
      pg[i * g.pixel_stride] = to_byte(1.164383562f * y2 - 0.391762290f * u2 - 0.812967647f * v2);
      pb[i * b.pixel_stride] = to_byte(1.164383562f * y2 + 2.017232143f * u2);
    }
  }
}

}  // namespace pmf::videofilter
