// The arithmetic of gaussianblur: one 8-bit component of a frame convolved with a separable,
// normalised Gaussian of standard deviation |sigma| over ceil(3 |sigma|) samples each way,
// samples past the edges taken from the nearest edge; a negative sigma sharpens, giving
// 2 c - blur. Worked in 16-bit fixed point (samples with 7 fraction bits, weights with 16),
// within a tenth or so of the exact values before rounding. A sigma of 0 leaves the samples as
// they are.
#pragma once

#include <pmf/video/videocomponent.h>

#include <cstdint>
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
  // Blurs input row |y| across into |target| (in.width samples).
  void blur_row(const PmfVideoComponent &in, int y, std::uint16_t *target);

  double sigma_;
  int radius_;
  bool sharpen_;
  // radius_ + 1 weights, 0.16 fixed point, for the sums of the samples k and -k from the centre
  // (k from radius_ down to 1), last the centre's own halved: twice their sum is exactly 1.
  std::vector<std::uint16_t> weights_;
  std::vector<std::uint16_t> padded_;  // one input row with radius_ edge samples each side
  std::vector<std::uint16_t> rows_;    // the last 2 radius + 1 rows blurred across, by row % count
  std::vector<std::uint16_t> sums_;    // one output row
  std::vector<const std::uint16_t *> taps_;  // the 2 radius + 1 rows summed into one
};

}  // namespace pmf::strelmeffects
