// fir-kernel-demo: white noise through "audiofirfilter" with a 32-tap band-pass kernel made
// by an inverse FFT whenever the filter's rate changes.

#include "examples/oskel/filter-demo/filter_demo.h"

#include <pmf/fft/pmffft.h>

#include <cmath>

namespace {

constexpr gint kTaps = 32;

void on_rate_changed(PmfElement *element, gint, gpointer) {
  // Pass the bins 5 to 11 of 17, nothing else.
  PmfFFTF64Complex response[kTaps / 2 + 1] = {};
  for (gint i = 5; i <= 11; ++i)
    response[i].r = 1.0;
  gdouble impulse[kTaps];
  PmfFFTF64 *fft = pmf_fft_f64_new(kTaps, TRUE);
  pmf_fft_f64_inverse_fft(fft, response, impulse);
  pmf_fft_f64_free(fft);

  // The impulse response moved to the middle, under a Hamming window.
  gdouble kernel[kTaps];
  for (gint i = 0; i < kTaps; ++i)
    kernel[i] = impulse[(i + kTaps / 2) % kTaps] * (0.54 - 0.46 * cos(2 * G_PI * i / kTaps));

  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GValueArray *array = examples::double_array(kernel, kTaps);
  g_object_set(G_OBJECT(element), "kernel", array, NULL);
  g_value_array_free(array);
  G_GNUC_END_IGNORE_DEPRECATIONS
  g_object_set(G_OBJECT(element), "latency", static_cast<gint64>(kTaps / 2), NULL);
}

}  // namespace

int main() {
  return examples::filter_demo_main("audiofirfilter", G_CALLBACK(on_rate_changed));
}
