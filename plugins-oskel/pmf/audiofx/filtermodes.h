/* What the module's designed filters share: the enumerations of their properties (the mode of
 * the low/high pass filters, the mode of the band filters, the window of the windowed-sinc
 * filters) and the range their frequencies are kept in. */
#pragma once

#include <glib-object.h>

namespace pmf::audiofx {

enum { kLowPass = 0, kHighPass = 1 };
enum { kBandPass = 0, kBandReject = 1 };

// "low-pass", "high-pass".
GType limit_mode_get_type();
// "band-pass", "band-reject".
GType band_mode_get_type();
// "hamming", "blackman" (values of SincWindow).
GType sinc_window_get_type();

// |frequency| (Hz) kept strictly between 0 and half of |rate|, where the designs hold.
double clamp_to_nyquist(double frequency, double rate);

}  // namespace pmf::audiofx
