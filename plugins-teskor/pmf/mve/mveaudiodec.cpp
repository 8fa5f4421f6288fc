// The MVE audio decoder.
#include <algorithm>

#include "plugins-teskor/pmf/mve/mveaudio.h"

// Seeds each channel's running value from the chunk's header, then adds one table delta per byte,
// alternating channels; the output size alone decides how many chunk bytes are read.
void ipaudio_uncompress(gint16 *output, guint16 output_bytes, const guint8 *chunk,
                        guint16 channels) {
  int predictor[2] = {0, 0};
  const int samples = output_bytes / 2;
  int out = 0;
  for (int c = 0; c < channels && out < samples; ++c) {
    predictor[c] = gint16(guint16(chunk[0] | (chunk[1] << 8)));
    chunk += 2;
    output[out++] = gint16(predictor[c]);
  }
  int channel = 0;
  for (; out < samples; ++out) {
    predictor[channel] += pmf::mve::kAudioDeltas.values[*chunk++];
    // The clamped value is carried forward, as in the encoder's prediction: 32760 plus delta 47
    // continues from 32767.
    predictor[channel] = std::clamp(predictor[channel], -32768, 32767);
    output[out] = gint16(predictor[channel]);
    if (channels == 2)
      channel ^= 1;
  }
}
