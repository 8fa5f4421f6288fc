/*
 * Scales raw samples in place by a factor, with one routine instantiated per sample type.
 * scale_func_for turns a format into a plain function pointer, so a caller can choose once and
 * avoid a switch per sample. The routines keep no state and move samples with memcpy, so the data
 * needs no alignment.
 */
#include "plugins-vellam/pmf/volume/volume_process.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pmf::volume {

namespace {

// Floats are not clipped: 0.8 at factor 2 becomes 1.6.
template <typename T>
void scale_float(std::uint8_t *data, std::size_t samples, double factor) {
  const T f = static_cast<T>(factor);
  for (std::size_t i = 0; i < samples; ++i) {
    T v;
    std::memcpy(&v, data + i * sizeof(T), sizeof v);
    v *= f;
    std::memcpy(data + i * sizeof(T), &v, sizeof v);
  }
}

// |Bytes|-byte signed integers in host order.
template <int Bytes>
void scale_int(std::uint8_t *data, std::size_t samples, double factor) {
  constexpr std::int64_t kMax = (std::int64_t{1} << (8 * Bytes - 1)) - 1;
  constexpr std::int64_t kMin = -kMax - 1;
  for (std::size_t i = 0; i < samples; ++i, data += Bytes) {
    // Cleared because memcpy fills only Bytes of the four. A 24-bit 0xFFFFFE is then shifted up to
    // 0xFFFFFE00 and back down to -2.
    std::uint32_t raw = 0;
    std::memcpy(&raw, data, Bytes);  // the low bytes on a little-endian host
    if constexpr (G_BYTE_ORDER == G_BIG_ENDIAN)
      raw >>= 8 * (4 - Bytes);
    // Sign-extend from the sample's width.
    const auto value = static_cast<std::int64_t>(
        static_cast<std::int32_t>(raw << (32 - 8 * Bytes)) >> (32 - 8 * Bytes));
    // Clipped in 64 bits before narrowing: a 16-bit 20000 times 2.0 gives 40000 and is stored as
    // 32767 instead of wrapping negative.
    const auto scaled =
        std::clamp(static_cast<std::int64_t>(std::llrint(value * factor)), kMin, kMax);
    std::uint32_t out = static_cast<std::uint32_t>(scaled);
    if constexpr (G_BYTE_ORDER == G_BIG_ENDIAN)
      out <<= 8 * (4 - Bytes);
    std::memcpy(data, &out, Bytes);
  }
}

}  // namespace

ScaleFunc scale_func_for(PmfBufferFormat format) {
  const bool little = G_BYTE_ORDER == G_LITTLE_ENDIAN;
  switch (format) {
    case PMF_S8:
      return scale_int<1>;
    case PMF_S16_LE:
    case PMF_S16_BE:
      // On a little-endian host LE compares true == true and BE false == true, so the foreign byte
      // order gets nullptr.
      return (format == PMF_S16_LE) == little ? scale_int<2> : nullptr;
    case PMF_S24_3LE:
    case PMF_S24_3BE:
      return (format == PMF_S24_3LE) == little ? scale_int<3> : nullptr;
    case PMF_S32_LE:
    case PMF_S32_BE:
      return (format == PMF_S32_LE) == little ? scale_int<4> : nullptr;
    case PMF_FLOAT32_LE:
    case PMF_FLOAT32_BE:
      return (format == PMF_FLOAT32_LE) == little ? scale_float<float> : nullptr;
    case PMF_FLOAT64_LE:
    case PMF_FLOAT64_BE:
      return (format == PMF_FLOAT64_LE) == little ? scale_float<double> : nullptr;
    default:
      return nullptr;
  }
}

}  // namespace pmf::volume
