// The peaking biquad of an equaliser band.
#include "plugins-oskel/pmf/equalizer/peaking_filter.h"

#include <glib.h>

#include <cmath>

namespace pmf::equalizer {

// Derives the normalised biquad coefficients of one band, and returns the identity filter when the
// settings or the rate leave nothing to shape.
BiquadCoefficients peaking_coefficients(double frequency, double bandwidth, double gain, int rate) {
  if (rate <= 0 || frequency <= 0 || frequency >= rate / 2.0 || bandwidth <= 0 || gain == 0)
    return {1, 0, 0, 0, 0};
  // The centre is amplified by a squared: 12 dB gives a of about 2, so about 4.
  const double a = std::pow(10.0, gain / 40.0);
  const double w0 = 2.0 * G_PI * frequency / rate;
  const double alpha = std::sin(w0) / (2.0 * frequency / bandwidth);
  const double cos_w0 = std::cos(w0);
  const double a0 = 1.0 + alpha / a;
  return {(1.0 + alpha * a) / a0, -2.0 * cos_w0 / a0, (1.0 - alpha * a) / a0, -2.0 * cos_w0 / a0,
          (1.0 - alpha / a) / a0};
}

}  // namespace pmf::equalizer
