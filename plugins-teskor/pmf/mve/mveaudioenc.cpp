// The MVE audio encoder.
#include <algorithm>
#include <cmath>

#include "plugins-teskor/pmf/mve/mveaudio.h"

namespace pmf::mve {
namespace {

// The largest index whose decoder delta is positive: above it the 16-bit entries wrap.
constexpr int kLargestPositive = 119;

}  // namespace

int mve_enc_delta(unsigned n) {
  if (n < 44)
    return int(n);
  return int(std::floor(std::log(double(n)) * 11.5131));
}

}  // namespace pmf::mve

gint mve_compress_audio(guint8 *dest, const guint8 *source, guint16 dest_bytes, guint8 channels) {
  if ((channels != 1 && channels != 2) || dest_bytes < 2u * channels)
    return -1;
  int predictor[2] = {0, 0};
  for (int c = 0; c < channels; ++c) {
    dest[0] = source[0];
    dest[1] = source[1];
    predictor[c] = gint16(guint16(source[0] | (source[1] << 8)));
    dest += 2;
    source += 2;
  }
  int channel = 0;
  for (int remaining = dest_bytes - 2 * channels; remaining > 0; --remaining) {
    const int a = gint16(guint16(source[0] | (source[1] << 8)));
    source += 2;
    const int d = predictor[channel];
    // The step's size, within the deltas the decoder adds as they are; its direction.
    const int size =
        std::min(pmf::mve::mve_enc_delta(unsigned(std::abs(a - d))), pmf::mve::kLargestPositive);
    const int index = a >= d ? size : (256 - size) & 0xff;
    // The decoder's value for this byte: its 16-bit delta, clamped.
    predictor[channel] = std::clamp(d + pmf::mve::kAudioDeltas.values[index], -32768, 32767);
    *dest++ = guint8(index);
    if (channels == 2)
      channel ^= 1;
  }
  return 0;
}
