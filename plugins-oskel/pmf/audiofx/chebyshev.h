/* Chebyshev filters designed from the analog prototype by frequency transformation and the
 * bilinear transform (frequencies pre-warped), as second-order sections.
 *
 * Type 1 ripples by |ripple| dB in the pass band and falls off monotonically; |cutoff| is where
 * the gain leaves the ripple band. Type 2 is flat in the pass band and keeps the stop band
 * |ripple| dB down; |cutoff| is where the stop band begins. Low and high pass filters have
 * |poles| poles; band filters have |poles| poles in all, from a prototype of half as many.
 * Frequencies are in Hz and must lie strictly between 0 and half the rate. */
#pragma once

#include "plugins-oskel/pmf/audiofx/biquad.h"

#include <vector>

namespace pmf::audiofx {

enum class ChebyshevType { kOne = 1, kTwo = 2 };

std::vector<Biquad> chebyshev_low_high(ChebyshevType type, bool high_pass, int poles, double ripple,
                                       double cutoff, double rate);

std::vector<Biquad> chebyshev_band(ChebyshevType type, bool reject, int poles, double ripple,
                                   double lower, double upper, double rate);

}  // namespace pmf::audiofx
