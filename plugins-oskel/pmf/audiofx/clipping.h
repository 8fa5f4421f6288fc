/* What the amplifier does with a value beyond the sample range [low, high]. */
#pragma once

#include "plugins-oskel/pmf/audiofx/samples.h"

#include <cmath>

namespace pmf::audiofx {

enum class ClippingMethod {
  kClip = 0,          // saturate at the limit
  kWrapNegative = 1,  // go on from the other limit (modulo the range)
  kWrapPositive = 2,  // fold back from the limit it passed
  kNone = 3,          // leave floats as they are; integers saturate
};

// |value| brought into |range| by |method|. For integers the range holds high - low + 1
// values, for floats high - low.
inline double apply_clipping(double value, ClippingMethod method, SampleRange range,
                             bool integers) {
  if (value >= range.low && value <= range.high)
    return value;
  switch (method) {
    case ClippingMethod::kWrapNegative: {
      const double span = range.high - range.low + (integers ? 1.0 : 0.0);
      double offset = std::fmod(value - range.low, span);
      if (offset < 0)
        offset += span;
      return range.low + offset;
    }
    case ClippingMethod::kWrapPositive: {
      const double span = range.high - range.low;
      double offset = std::fmod(value - range.low, 2.0 * span);
      if (offset < 0)
        offset += 2.0 * span;
      return range.low + (offset > span ? 2.0 * span - offset : offset);
    }
    case ClippingMethod::kNone:
      return value;
    case ClippingMethod::kClip:
    default:
      return value > range.high ? range.high : range.low;
  }
}

}  // namespace pmf::audiofx
