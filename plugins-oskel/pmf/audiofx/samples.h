/* Sample-by-sample processing of a raw audio buffer for the module's gain-like effects.
 * 16-bit integers are handed over in their own units (-32768 .. 32767) and stored rounded
 * half up and saturated; floats are handed over and stored as they are. */
#pragma once

#include <pmf/audio/pmfringbuffer.h>

#include <glib.h>

#include <cmath>
#include <cstddef>

namespace pmf::audiofx {

// The range a sample of |format| may take: the 16-bit limits for integers, -1 .. 1 for floats.
struct SampleRange {
  double low;
  double high;
};

inline SampleRange sample_range(const PmfRingBufferSpec &format) {
  if (format.type == PMF_BUFTYPE_LINEAR)
    return {-32768.0, 32767.0};
  return {-1.0, 1.0};
}

inline gint16 to_s16(double value) {
  const double rounded = std::floor(value + 0.5);
  if (rounded >= 32767.0)
    return G_MAXINT16;
  if (rounded <= -32768.0)
    return G_MININT16;
  return static_cast<gint16>(rounded);
}

// Replaces every sample of the |size| bytes at |data| (16-bit integers, 32- or 64-bit floats
// as |format| says) by |map|(sample, channel).
template <typename Map>
void map_samples(const PmfRingBufferSpec &format, guint8 *data, std::size_t size, Map &&map) {
  const auto channels = static_cast<std::size_t>(format.channels > 0 ? format.channels : 1);
  if (format.type == PMF_BUFTYPE_LINEAR) {
    auto *samples = reinterpret_cast<gint16 *>(data);
    for (std::size_t i = 0; i < size / sizeof(gint16); ++i)
      samples[i] = to_s16(map(static_cast<double>(samples[i]), i % channels));
  } else if (format.width == 64) {
    auto *samples = reinterpret_cast<double *>(data);
    for (std::size_t i = 0; i < size / sizeof(double); ++i)
      samples[i] = map(samples[i], i % channels);
  } else {
    auto *samples = reinterpret_cast<float *>(data);
    for (std::size_t i = 0; i < size / sizeof(float); ++i)
      samples[i] = static_cast<float>(map(static_cast<double>(samples[i]), i % channels));
  }
}

// Whether |format| is one the gain-like effects take: 16-bit integers or 32-bit floats.
inline bool is_s16_or_f32(const PmfRingBufferSpec &format) {
  return (format.type == PMF_BUFTYPE_LINEAR && format.width == 16) ||
         (format.type == PMF_BUFTYPE_FLOAT && format.width == 32);
}

}  // namespace pmf::audiofx
