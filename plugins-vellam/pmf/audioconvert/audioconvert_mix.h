// Channel mixing by position. Each output channel is a weighted sum of the input channels:
// a channel whose position exists on both sides goes straight across; one whose position the
// output lacks goes to the nearest positions it has (a centre to both sides, a side to the
// centre when there are no sides). The weights are then scaled down together so that no
// output can exceed full scale: one channel spread to two keeps its level in each, two
// channels folded into one are averaged.
#pragma once

#include "plugins-vellam/pmf/audioconvert/audioconvert_format.h"

#include <cstddef>
#include <vector>

namespace pmf::audioconvert {

class ChannelMix {
 public:
  ChannelMix(const AudioFormat &in, const AudioFormat &out);

  // Whether every output channel is the input channel of the same index, unchanged.
  bool is_identity() const { return identity_; }
  // The weight of input channel |in| in output channel |out|.
  double weight(int out, int in) const { return weights_[out * in_channels_ + in]; }

  // Mixes |frames| frames of interleaved input into interleaved output.
  void mix(const double *src, double *dst, std::size_t frames) const;

 private:
  int in_channels_;
  int out_channels_;
  bool identity_ = true;
  std::vector<double> weights_;  // out_channels_ rows of in_channels_ weights
};

}  // namespace pmf::audioconvert
