/* The coefficients of the ReplayGain 1.0 equal-loudness filter per sample rate. Each stage
 * computes y[n] = sum b[i] x[n - i] - sum over i >= 1 of a[i] y[n - i] (a[0] = 1). */
#pragma once

namespace pmf::replaygain {

struct EqualLoudness {
  int rate;
  double yule_b[11];
  double yule_a[11];
  double butter_b[3];
  double butter_a[3];
};

// The filter for |rate|, or NULL for a rate the analysis does not support.
const EqualLoudness *equal_loudness_for(int rate);

}  // namespace pmf::replaygain
