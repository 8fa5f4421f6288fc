// Windowed-sinc kernel design.
#include "plugins-oskel/pmf/audiofx/windowedsinc.h"

#include <glib.h>

#include <cmath>
#include <utility>

namespace pmf::audiofx {

namespace {

// A pass band from |left| to |right|, as fractions of half the rate (0 .. 1).
using Band = std::pair<double, double>;

// Computes FIR taps from cut-off frequencies. The two public functions turn Hz into fractions of
// half the rate and describe a filter as one or two pass bands; design sums the bands' sinc terms,
// tapers them with window_at and divides by the measured gain. No state is kept between calls. The
// value at 0 is the limit of the quotient, which would otherwise be 0 / 0.
double sinc(double x) {
  return x == 0.0 ? 1.0 : std::sin(G_PI * x) / (G_PI * x);
}

// Needs a length above 1, because of the divisor. Hamming runs from 0.08 at both ends to 1 in the
// middle.
double window_at(SincWindow window, int i, int length) {
  const double phase = 2.0 * G_PI * i / (length - 1);
  if (window == SincWindow::kBlackman)
    return 0.42 - 0.5 * std::cos(phase) + 0.08 * std::cos(2.0 * phase);
  return 0.54 - 0.46 * std::cos(phase);
}

std::vector<double> design(const std::vector<Band> &bands, int length, SincWindow window) {
  std::vector<double> kernel(static_cast<std::size_t>(length), 0.0);
  const double centre = 0.5 * (length - 1);
  for (int i = 0; i < length; ++i) {
    const double m = i - centre;
    double h = 0.0;
    for (const Band &band : bands)
      h += band.second * sinc(band.second * m) - band.first * sinc(band.first * m);
    kernel[static_cast<std::size_t>(i)] = h * window_at(window, i, length);
  }
  const Band &first = bands.front();
  // The exact comparisons work because callers write 0.0 and 1.0 as literals. A band from 0.25 to
  // 0.5 is measured at 0.375.
  const double scale_at = first.first == 0.0    ? 0.0
                          : first.second == 1.0 ? 1.0
                                                : 0.5 * (first.first + first.second);
  double gain = 0.0;
  for (int i = 0; i < length; ++i)
    gain += kernel[static_cast<std::size_t>(i)] * std::cos(G_PI * (i - centre) * scale_at);
  for (double &h : kernel)
    h /= gain;
  return kernel;
}

}  // namespace

std::vector<double> windowed_sinc_low_high(bool high_pass, double cutoff, double rate, int length,
                                           SincWindow window) {
  const double f = cutoff / (rate / 2.0);
  return design({high_pass ? Band{f, 1.0} : Band{0.0, f}}, length, window);
}

std::vector<double> windowed_sinc_band(bool reject, double lower, double upper, double rate,
                                       int length, SincWindow window) {
  const double f1 = lower / (rate / 2.0);
  const double f2 = upper / (rate / 2.0);
  if (reject)
    return design({{0.0, f1}, {f2, 1.0}}, length, window);
  return design({{f1, f2}}, length, window);
}

}  // namespace pmf::audiofx
