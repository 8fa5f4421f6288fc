/* The level curve of the dynamic range controller: the output level for an absolute input
 * level a (full scale 1) with threshold t and ratio r; the sign of the sample is kept.
 *
 *   compressor, hard knee:  a above t becomes t + (a - t) r
 *   compressor, soft knee:  a above t becomes a + c (a - t)^2, c = (r - 1) / (2 (1 - t)): the
 *                           slope goes smoothly from 1 at t to r at full scale
 *   expander, hard knee:    a below t becomes t - (t - a) r, not below 0
 *   expander, soft knee:    a below t becomes a - c (t - a)^2, c = (r - 1) / (2 t), not below
 *                           0: the slope goes smoothly from 1 at t to r at 0
 *
 * Levels on the other side of the threshold pass unchanged. */
#pragma once

#include <algorithm>
#include <cmath>

namespace pmf::audiofx {

enum class DynamicMode { kCompressor = 0, kExpander = 1 };
enum class DynamicKnee { kHard = 0, kSoft = 1 };

inline double dynamic_level(double a, DynamicMode mode, DynamicKnee knee, double threshold,
                            double ratio) {
  const double t = threshold;
  if (mode == DynamicMode::kCompressor) {
    if (a <= t)
      return a;
    if (knee == DynamicKnee::kHard || t >= 1.0)
      return t + (a - t) * ratio;
    const double c = (ratio - 1.0) / (2.0 * (1.0 - t));
    return a + c * (a - t) * (a - t);
  }
  if (a >= t)
    return a;
  if (knee == DynamicKnee::kHard || t <= 0.0)
    return std::max(0.0, t - (t - a) * ratio);
  const double c = (ratio - 1.0) / (2.0 * t);
  return std::max(0.0, a - c * (t - a) * (t - a));
}

// |sample| of full scale |full| through the curve, its sign kept.
inline double dynamic_sample(double sample, double full, DynamicMode mode, DynamicKnee knee,
                             double threshold, double ratio) {
  const double level = dynamic_level(std::fabs(sample) / full, mode, knee, threshold, ratio);
  return std::copysign(level * full, sample);
}

}  // namespace pmf::audiofx
