// The arithmetic of gaussianblur: one 8-bit component of a frame convolved with a separable,
// normalised Gaussian of standard deviation |sigma| over ceil(3 |sigma|) samples each way,
// samples past the edges taken from the nearest edge; a negative sigma sharpens, giving
// 2 c - blur. Worked in single-precision floats, within rounding of the exact values. A sigma of
// 0 leaves the samples as they are.
#pragma once

#include <pmf/video/videocomponent.h>

#include <vector>

namespace pmf::strelmeffects {

class GaussianBlur {
 public:
  explicit GaussianBlur(double sigma);

  double sigma() const { return sigma_; }
  // Writes the samples of |out| from those of |in|, components of the same size (|out| may
  // lie in another frame, not over |in|). Keeps its work rows between calls.
  void run(const PmfVideoComponent &in, const PmfVideoComponent &out);

 private:
  // Blurs input row |y| across into |target| (in.width floats).
  void blur_row(const PmfVideoComponent &in, int y, float *target);

  double sigma_;
  int radius_;
  bool sharpen_;
  std::vector<float> weights_;  // 2 radius + 1, summing to 1
  std::vector<float> padded_;   // one input row with radius_ edge samples each side
  std::vector<float> rows_;     // the last 2 radius + 1 rows blurred across, by row % count
  std::vector<float> sums_;     // one output row
};

}  // namespace pmf::strelmeffects
