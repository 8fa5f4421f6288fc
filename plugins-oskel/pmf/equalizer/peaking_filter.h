// The filter of one equaliser band: a peaking biquad (the audio EQ cookbook's form) around a
// centre frequency, with a width in Hz (Q = centre / width) and a gain in dB, run in direct
// form I in double precision.
#pragma once

namespace pmf::equalizer {

struct BiquadCoefficients {
  double b0, b1, b2, a1, a2;  // normalised by a0
};

// The coefficients for |frequency| and |bandwidth| (Hz) and |gain| (dB) at |rate|. A centre
// at or above half the rate, or no width, gives the identity.
BiquadCoefficients peaking_coefficients(double frequency, double bandwidth, double gain, int rate);

// The last two inputs and outputs of one band on one channel.
struct BiquadHistory {
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
};

inline double run_biquad(const BiquadCoefficients &c, BiquadHistory &h, double x) {
  const double y = c.b0 * x + c.b1 * h.x1 + c.b2 * h.x2 - c.a1 * h.y1 - c.a2 * h.y2;
  h.x2 = h.x1;
  h.x1 = x;
  h.y2 = h.y1;
  h.y1 = y;
  return y;
}

}  // namespace pmf::equalizer
