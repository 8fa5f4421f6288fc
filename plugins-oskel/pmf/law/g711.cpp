// G.711 sample conversions.
#include "plugins-oskel/pmf/law/g711.h"

#include <array>

namespace pmf::law {
namespace {

constexpr int kMulawBias = 132;
constexpr int kMulawClip = 32635;

// The exponent of a biased magnitude m from m >> 7: the position of its highest set bit.
constexpr std::array<guint8, 256> kMulawExponent = [] {
  std::array<guint8, 256> table{};
  for (int i = 2; i < 256; ++i)
    table[i] = static_cast<guint8>(table[i / 2] + 1);
  table[1] = 0;
  return table;
}();

constexpr int kMulawBase[8] = {0, 132, 396, 924, 1980, 4092, 8316, 16764};

// The segment of a 13-bit A-law magnitude (0 … 7): 0 up to 31, then one per doubling.
int alaw_segment(int magnitude) {
  int segment = 0;
  for (int top = magnitude >> 4; top > 1; top >>= 1)
    ++segment;
  return segment;
}

}  // namespace

void mulaw_encode(const gint16 *in, guint8 *out, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const int x = in[i];
    const int sign = x < 0 ? 0x80 : 0;
    int m = static_cast<guint16>(x < 0 ? -x : x);
    if (m > kMulawClip)
      m = kMulawClip;
    m += kMulawBias;
    const int exponent = kMulawExponent[(m >> 7) & 0xFF];
    const int mantissa = (m >> (exponent + 3)) & 0x0F;
    out[i] = static_cast<guint8>(~(sign | exponent << 4 | mantissa));
  }
}

void mulaw_decode(const guint8 *in, gint16 *out, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const int u = static_cast<guint8>(~in[i]);
    const int exponent = (u >> 4) & 7;
    const int magnitude = kMulawBase[exponent] + ((u & 0x0F) << (exponent + 3));
    out[i] = static_cast<gint16>((u & 0x80) ? -magnitude : magnitude);
  }
}

void alaw_encode(const gint16 *in, guint8 *out, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    // A-law works on 13 bits: the top bits of the sample.
    const int x = in[i] >> 3;
    const int sign = x >= 0 ? 0x80 : 0;
    const int magnitude = x >= 0 ? x : -x - 1;
    // The 13-bit magnitude is at most 4095: segment 7 at the most.
    const int segment = alaw_segment(magnitude);
    const int mantissa = (magnitude >> (segment == 0 ? 1 : segment)) & 0x0F;
    out[i] = static_cast<guint8>((sign | segment << 4 | mantissa) ^ 0x55);
  }
}

void alaw_decode(const guint8 *in, gint16 *out, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const int a = in[i] ^ 0x55;
    const int segment = (a >> 4) & 7;
    int magnitude = (a & 0x0F) << 4;
    if (segment == 0)
      magnitude += 8;
    else
      magnitude = (magnitude + 0x108) << (segment - 1);
    out[i] = static_cast<gint16>((a & 0x80) ? magnitude : -magnitude);
  }
}

}  // namespace pmf::law
