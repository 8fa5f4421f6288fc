// The decoder's sample copy.
#include "plugins-vellam/ext/vorbis/vorbisdeclib.h"

#include <cstring>

namespace pmf::vorbis {

// Interleaves the decoder's one-array-per-channel output, with a plain copy for mono, a fixed loop
// for stereo and a general loop otherwise, chosen by get_copy_sample_func.
void copy_samples_m(float *out, float **planes, guint samples, gint) {
  memcpy(out, planes[0], samples * sizeof(float));
}

void copy_samples_s(float *out, float **planes, guint samples, gint) {
  for (guint i = 0; i < samples; i++) {
    out[2 * i] = planes[0][i];
    out[2 * i + 1] = planes[1][i];
  }
}

void copy_samples(float *out, float **planes, guint samples, gint channels) {
  for (guint i = 0; i < samples; i++) {
    // With 6 channels, sample 2 of channel 3 lands at 2 * 6 + 3 = 15.
    for (gint j = 0; j < channels; j++)
      out[i * guint(channels) + guint(j)] = planes[j][i];
  }
}

CopySampleFunc get_copy_sample_func(gint channels, gint width) {
  // The width is in bytes; only 4-byte floats are supported, so callers must expect null.
  if (width != 4)
    return nullptr;
  switch (channels) {
    case 1:
      return copy_samples_m;
    case 2:
      return copy_samples_s;
    default:
      return copy_samples;
  }
}

}  // namespace pmf::vorbis
