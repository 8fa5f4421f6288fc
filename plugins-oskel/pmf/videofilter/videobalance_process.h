// The arithmetic of videobalance, on the components of a frame in memory:
//   Y' = clamp(round(c (Y - 16) + 16 + 255 b))
//   U' = clamp(round(128 + s (u cos t + v sin t))), V' = clamp(round(128 + s (v cos t - u sin t)))
// with c the contrast, b the brightness, s the saturation, t = pi hue, u = U - 128 and
// v = V - 128. RGB goes through BT.601 (studio range) to Y, U, V and back, rounded and clamped
// once at the end. YUV samples are worked in 16.16 fixed point, within one step of rounding
// the exact values.
#pragma once

#include <pmf/video/videocomponent.h>

namespace pmf::videofilter {

struct BalanceSettings {
  double brightness = 0.0;  // -1 to 1
  double contrast = 1.0;    // 0 to 2
  double hue = 0.0;         // -1 to 1
  double saturation = 1.0;  // 0 to 2

  bool operator==(const BalanceSettings &) const = default;
  // Whether every sample stays as it is.
  bool is_identity() const { return *this == BalanceSettings{}; }
};

// The luma |y| in place.
void balance_luma(const BalanceSettings &settings, const PmfVideoComponent &y);
// The chroma pair |u|, |v| (of the same size) in place.
void balance_chroma(const BalanceSettings &settings, const PmfVideoComponent &u,
                    const PmfVideoComponent &v);
// The colour components |r|, |g|, |b| (of the same size) in place.
void balance_rgb(const BalanceSettings &settings, const PmfVideoComponent &r,
                 const PmfVideoComponent &g, const PmfVideoComponent &b);

}  // namespace pmf::videofilter
