/*
 * Moves samples between their bytes in memory and the two working forms, 32-bit integers and
 * doubles. Sample size and byte order are template parameters, settled when one of the four _for
 * functions picks an instance. Depth and sign are read from the format on each call, so the caller
 * must pass the format the function was picked for. Integers go through raw_to_top and top_to_raw
 * in both working forms, which keeps the treatment of depth and sign in one place.
 */
#include "plugins-vellam/pmf/audioconvert/audioconvert_pack.h"

#include <cmath>
#include <cstring>

namespace pmf::audioconvert {

namespace {

// The raw bits of one sample of |Bytes| bytes.
template <int Bytes, bool BigEndian>
inline std::uint32_t load(const std::uint8_t *p) {
  // Bytes that are not read leave zeros above the sample; raw_to_top shifts the value up, so no
  // sign extension is needed here.
  std::uint32_t v = 0;
  for (int i = 0; i < Bytes; ++i)
    v |= std::uint32_t{p[i]} << (8 * (BigEndian ? Bytes - 1 - i : i));
  return v;
}

template <int Bytes, bool BigEndian>
inline void store(std::uint8_t *p, std::uint32_t v) {
  for (int i = 0; i < Bytes; ++i)
    p[i] = static_cast<std::uint8_t>(v >> (8 * (BigEndian ? Bytes - 1 - i : i)));
}

template <bool BigEndian>
inline std::uint64_t load64(const std::uint8_t *p) {
  // The high half lies first in big-endian order and last in little-endian order; load then
  // handles the order within each half.
  const std::uint64_t hi = load<4, BigEndian>(p + (BigEndian ? 0 : 4));
  const std::uint64_t lo = load<4, BigEndian>(p + (BigEndian ? 4 : 0));
  return hi << 32 | lo;
}

template <bool BigEndian>
inline void store64(std::uint8_t *p, std::uint64_t v) {
  store<4, BigEndian>(p + (BigEndian ? 0 : 4), static_cast<std::uint32_t>(v >> 32));
  store<4, BigEndian>(p + (BigEndian ? 4 : 0), static_cast<std::uint32_t>(v));
}

// Integer samples keep their |depth| significant bits in the low end; unsigned ones are offset
// by half their range. In the working form the value sits signed in the top bits.
inline std::int32_t raw_to_top(std::uint32_t raw, const AudioFormat &f) {
  // The shift throws away whatever lies above the significant bits and puts the sample's top bit
  // at bit 31. Flipping that bit removes the unsigned offset: 8-bit 0x80 becomes 0x80000000 and
  // then 0, while 0x00 becomes the lowest value.
  const std::uint32_t top = raw << (32 - f.depth);
  return static_cast<std::int32_t>(f.is_signed ? top : top ^ 0x80000000u);
}

inline std::uint32_t top_to_raw(std::int32_t v, const AudioFormat &f) {
  const int shift = 32 - f.depth;
  // The signed shift fills the bits above the depth with the sign, the unsigned one with zeros.
  // With 24 bits in 32, -256 in working form is stored as 0xFFFFFFFF. Bits below the depth are cut
  // off, not rounded.
  if (f.is_signed)
    return static_cast<std::uint32_t>(v >> shift);
  return (static_cast<std::uint32_t>(v) ^ 0x80000000u) >> shift;
}

template <int Bytes, bool BigEndian>
void unpack_int(const AudioFormat &f, const std::uint8_t *src, std::int32_t *dst, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i, src += Bytes)
    dst[i] = raw_to_top(load<Bytes, BigEndian>(src), f);
}

template <int Bytes, bool BigEndian>
void pack_int(const AudioFormat &f, const std::int32_t *src, std::uint8_t *dst, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i, dst += Bytes)
    store<Bytes, BigEndian>(dst, top_to_raw(src[i], f));
}

template <int Bytes, bool BigEndian>
void unpack_int_double(const AudioFormat &f, const std::uint8_t *src, double *dst, std::size_t n) {
  // A double holds each 32-bit integer exactly and the scale is a power of two, so nothing is
  // rounded. Unsigned 8-bit 192 becomes 2^30 and then 0.5.
  constexpr double kScale = 1.0 / 2147483648.0;
  for (std::size_t i = 0; i < n; ++i, src += Bytes)
    dst[i] = raw_to_top(load<Bytes, BigEndian>(src), f) * kScale;
}

template <int Bytes, bool BigEndian>
void pack_int_double(const AudioFormat &f, const double *src, std::uint8_t *dst, std::size_t n) {
  // The range is one step shorter at the top. At depth 16 the scale is 32768, so 0.5 gives 16384,
  // -1.0 gives -32768, and 1.0 is clipped to 32767. Rounding here, at the target depth, means the
  // later shift in top_to_raw drops only zeros.
  const double scale = std::ldexp(1.0, f.depth - 1);
  const double lowest = -scale, highest = scale - 1.0;
  const int shift = 32 - f.depth;
  for (std::size_t i = 0; i < n; ++i, dst += Bytes) {
    double v = std::nearbyint(src[i] * scale);
    // NaN compares false both ways and ends as silence.
    v = v < lowest ? lowest : (v > highest ? highest : (v == v ? v : 0.0));
    // The clipping must come first, since converting an out-of-range double to an integer is
    // undefined. The shift is done unsigned so that negative values wrap as intended: -1 at depth
    // 16 becomes 0xFFFF0000.
    const auto top = static_cast<std::int32_t>(
        static_cast<std::uint32_t>(static_cast<std::int64_t>(v)) << shift);
    store<Bytes, BigEndian>(dst, top_to_raw(top, f));
  }
}

template <bool BigEndian>
void unpack_f32(const AudioFormat &, const std::uint8_t *src, double *dst, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i, src += 4) {
    const std::uint32_t bits = load<4, BigEndian>(src);
    float v;
    std::memcpy(&v, &bits, sizeof v);
    dst[i] = v;
  }
}

template <bool BigEndian>
void pack_f32(const AudioFormat &, const double *src, std::uint8_t *dst, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i, dst += 4) {
    // Narrowing may round, but nothing is clipped: values beyond full scale stay beyond it.
    const auto v = static_cast<float>(src[i]);
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    store<4, BigEndian>(dst, bits);
  }
}

template <bool BigEndian>
void unpack_f64(const AudioFormat &, const std::uint8_t *src, double *dst, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i, src += 8) {
    const std::uint64_t bits = load64<BigEndian>(src);
    // The bits are copied as they are, so NaN and out-of-range values reach the next stage.
    std::memcpy(&dst[i], &bits, sizeof bits);
  }
}

template <bool BigEndian>
void pack_f64(const AudioFormat &, const double *src, std::uint8_t *dst, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i, dst += 8) {
    std::uint64_t bits;
    std::memcpy(&bits, &src[i], sizeof bits);
    store64<BigEndian>(dst, bits);
  }
}

// Picks the instance of |Fn| for the format's sample size and byte order.
template <typename Func, template <int, bool> class Pick>
Func by_layout(const AudioFormat &f) {
  const bool be = f.big_endian;
  switch (f.width) {
    case 8:
      // One byte has no order, so both settings of big_endian share this instance.
      return Pick<1, false>::fn;
    case 16:
      return be ? Pick<2, true>::fn : Pick<2, false>::fn;
    case 24:
      return be ? Pick<3, true>::fn : Pick<3, false>::fn;
    default:
      // For the integer layouts parse_format accepts, 32 is the one width left.
      return be ? Pick<4, true>::fn : Pick<4, false>::fn;
  }
}

// A function template cannot be passed as a template argument, so these small structs carry each
// instance to by_layout.
template <int B, bool E>
struct UnpackInt {
  static constexpr UnpackIntFunc fn = unpack_int<B, E>;
};
template <int B, bool E>
struct PackInt {
  static constexpr PackIntFunc fn = pack_int<B, E>;
};
template <int B, bool E>
struct UnpackIntDouble {
  static constexpr UnpackDoubleFunc fn = unpack_int_double<B, E>;
};
template <int B, bool E>
struct PackIntDouble {
  static constexpr PackDoubleFunc fn = pack_int_double<B, E>;
};

}  // namespace

UnpackIntFunc unpack_int_for(const AudioFormat &format) {
  return by_layout<UnpackIntFunc, UnpackInt>(format);
}

PackIntFunc pack_int_for(const AudioFormat &format) {
  return by_layout<PackIntFunc, PackInt>(format);
}

UnpackDoubleFunc unpack_double_for(const AudioFormat &format) {
  if (!format.is_float)
    return by_layout<UnpackDoubleFunc, UnpackIntDouble>(format);
  // Floats have no depth or sign to apply, so width and byte order settle the choice; parse_format
  // admits 32 and 64 only.
  if (format.width == 32)
    return format.big_endian ? unpack_f32<true> : unpack_f32<false>;
  return format.big_endian ? unpack_f64<true> : unpack_f64<false>;
}

PackDoubleFunc pack_double_for(const AudioFormat &format) {
  if (!format.is_float)
    return by_layout<PackDoubleFunc, PackIntDouble>(format);
  if (format.width == 32)
    return format.big_endian ? pack_f32<true> : pack_f32<false>;
  return format.big_endian ? pack_f64<true> : pack_f64<false>;
}

}  // namespace pmf::audioconvert
