/* Windowed-sinc FIR kernels: the ideal response of the pass bands, shifted by half the length,
 * times a symmetric window, scaled to unity gain in the middle of the first pass band (0 Hz for
 * low pass and band reject, half the rate for high pass, the band's centre for band pass).
 * Frequencies in Hz, strictly between 0 and half the rate; |length| odd. */
#pragma once

#include <vector>

namespace pmf::audiofx {

enum class SincWindow { kHamming = 0, kBlackman = 1 };

std::vector<double> windowed_sinc_low_high(bool high_pass, double cutoff, double rate, int length,
                                           SincWindow window);

std::vector<double> windowed_sinc_band(bool reject, double lower, double upper, double rate,
                                       int length, SincWindow window);

}  // namespace pmf::audiofx
