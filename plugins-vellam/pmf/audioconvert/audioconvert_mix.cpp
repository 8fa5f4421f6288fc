/*
 * Builds a matrix of weights from the channel positions of two formats and applies it to
 * interleaved doubles. The constructor walks the input channels, takes for each the first entry of
 * its fallback list that the output can satisfy, and then scales the whole matrix if some output
 * would add up to more than full scale. When either side has no positions at all, channels are
 * paired by index instead. The matrix is fixed after construction, so mix only reads it.
 */
#include "plugins-vellam/pmf/audioconvert/audioconvert_mix.h"

#include <algorithm>
#include <span>

namespace pmf::audioconvert {

namespace {

using Position = PmfAudioChannelPosition;

constexpr Position kFL = PMF_AUDIO_CHANNEL_POSITION_FRONT_LEFT;
constexpr Position kFR = PMF_AUDIO_CHANNEL_POSITION_FRONT_RIGHT;
constexpr Position kFC = PMF_AUDIO_CHANNEL_POSITION_FRONT_CENTER;
constexpr Position kMono = PMF_AUDIO_CHANNEL_POSITION_FRONT_MONO;
constexpr Position kRL = PMF_AUDIO_CHANNEL_POSITION_REAR_LEFT;
constexpr Position kRR = PMF_AUDIO_CHANNEL_POSITION_REAR_RIGHT;
constexpr Position kRC = PMF_AUDIO_CHANNEL_POSITION_REAR_CENTER;
constexpr Position kSL = PMF_AUDIO_CHANNEL_POSITION_SIDE_LEFT;
constexpr Position kSR = PMF_AUDIO_CHANNEL_POSITION_SIDE_RIGHT;
constexpr Position kFLC = PMF_AUDIO_CHANNEL_POSITION_FRONT_LEFT_OF_CENTER;
constexpr Position kFRC = PMF_AUDIO_CHANNEL_POSITION_FRONT_RIGHT_OF_CENTER;
constexpr Position kLFE = PMF_AUDIO_CHANNEL_POSITION_LFE;

// Where a position goes when the output lacks it, best first: each choice is one position or
// a pair that must both be there, and the channel goes to each of them.
struct Choice {
  Position targets[2];
  // A choice with one target leaves targets[1] zero-initialized, which is still a value of the
  // enum type. The count keeps it from being read as a position.
  int count;
};

std::span<const Choice> fallbacks(Position p) {
  // The tables are static because the returned span points into them after the function has ended.
  static constexpr Choice kCentre[] = {{{kFC}, 1}, {{kMono}, 1}, {{kFL, kFR}, 2}};
  static constexpr Choice kLeft[] = {{{kFL}, 1}, {{kFLC}, 1}, {{kSL}, 1},
                                     {{kRL}, 1}, {{kFC}, 1},  {{kMono}, 1}};
  static constexpr Choice kRight[] = {{{kFR}, 1}, {{kFRC}, 1}, {{kSR}, 1},
                                      {{kRR}, 1}, {{kFC}, 1},  {{kMono}, 1}};
  static constexpr Choice kRearLeft[] = {{{kRL}, 1}, {{kSL}, 1}, {{kFL}, 1},
                                         {{kRC}, 1}, {{kFC}, 1}, {{kMono}, 1}};
  static constexpr Choice kRearRight[] = {{{kRR}, 1}, {{kSR}, 1}, {{kFR}, 1},
                                          {{kRC}, 1}, {{kFC}, 1}, {{kMono}, 1}};
  static constexpr Choice kSideLeft[] = {
      {{kSL}, 1}, {{kRL}, 1}, {{kFL}, 1}, {{kFC}, 1}, {{kMono}, 1}};
  static constexpr Choice kSideRight[] = {
      {{kSR}, 1}, {{kRR}, 1}, {{kFR}, 1}, {{kFC}, 1}, {{kMono}, 1}};
  // The order matters: a rear centre prefers the rear pair, then the side pair, then a single
  // centre or mono, and reaches the front pair last. With RL but no RR in the output, the rear
  // pair is passed over.
  static constexpr Choice kRearCentre[] = {{{kRC}, 1}, {{kRL, kRR}, 2}, {{kSL, kSR}, 2},
                                           {{kFC}, 1}, {{kMono}, 1},    {{kFL, kFR}, 2}};
  static constexpr Choice kLfe[] = {{{kLFE}, 1}, {{kFC}, 1}, {{kMono}, 1}, {{kFL, kFR}, 2}};
  switch (p) {
    case PMF_AUDIO_CHANNEL_POSITION_FRONT_MONO:
    case PMF_AUDIO_CHANNEL_POSITION_FRONT_CENTER:
      return kCentre;
    case PMF_AUDIO_CHANNEL_POSITION_FRONT_LEFT:
    case PMF_AUDIO_CHANNEL_POSITION_FRONT_LEFT_OF_CENTER:
      return kLeft;
    case PMF_AUDIO_CHANNEL_POSITION_FRONT_RIGHT:
    case PMF_AUDIO_CHANNEL_POSITION_FRONT_RIGHT_OF_CENTER:
      return kRight;
    case PMF_AUDIO_CHANNEL_POSITION_REAR_LEFT:
      return kRearLeft;
    case PMF_AUDIO_CHANNEL_POSITION_REAR_RIGHT:
      return kRearRight;
    case PMF_AUDIO_CHANNEL_POSITION_SIDE_LEFT:
      return kSideLeft;
    case PMF_AUDIO_CHANNEL_POSITION_SIDE_RIGHT:
      return kSideRight;
    case PMF_AUDIO_CHANNEL_POSITION_REAR_CENTER:
      return kRearCentre;
    case PMF_AUDIO_CHANNEL_POSITION_LFE:
      return kLfe;
    default:
      // An empty span gives the constructor nothing to try, so a channel with no list, NONE
      // included, keeps zero weights and is not heard.
      return {};
  }
}

// Gives the first match, so if an output position is listed twice, the later channel receives
// nothing.
int index_of(const std::vector<Position> &positions, Position p) {
  const auto it = std::find(positions.begin(), positions.end(), p);
  return it == positions.end() ? -1 : static_cast<int>(it - positions.begin());
}

bool unpositioned(const std::vector<Position> &positions) {
  return std::all_of(positions.begin(), positions.end(),
                     [](Position p) { return p == PMF_AUDIO_CHANNEL_POSITION_NONE; });
}

}  // namespace

ChannelMix::ChannelMix(const AudioFormat &in, const AudioFormat &out)
    : in_channels_(in.channels),
      out_channels_(out.channels),
      weights_(static_cast<std::size_t>(in.channels) * out.channels, 0.0) {
  // Rows are outputs and columns are inputs: the weight of input i in output o is at o *
  // in_channels_ + i.
  auto &w = weights_;
  if (unpositioned(in.positions) || unpositioned(out.positions)) {
    // Nothing says where the channels play: they keep their order, and the ones without a
    // partner are dropped or stay silent.
    for (int c = 0; c < std::min(in_channels_, out_channels_); ++c)
      w[c * in_channels_ + c] = 1.0;
  } else {
    for (int i = 0; i < in_channels_; ++i) {
      const Position p = in.positions[i];
      for (const Choice &choice : fallbacks(p)) {
        const std::span<const Position> targets(choice.targets, choice.count);
        const bool all_there = std::all_of(targets.begin(), targets.end(), [&](Position t) {
          return index_of(out.positions, t) >= 0;
        });
        if (!all_there)
          continue;
        for (Position t : targets)
          w[index_of(out.positions, t) * in_channels_ + i] = 1.0;
        // The first choice that fits ends the search. Without this the channel would also be sent
        // to its less preferred places.
        break;
      }
    }
    // All weights are divided by the largest row sum, which keeps the balance between outputs. For
    // FL, FR, FC, LFE, RL, RR into FL, FR, each row collects four ones (its front, the centre, the
    // LFE and its rear), so every weight in use becomes 0.25. Mono into FL, FR has row sums of 1
    // and is left alone.
    double loudest = 0.0;
    for (int o = 0; o < out_channels_; ++o) {
      double sum = 0.0;
      for (int i = 0; i < in_channels_; ++i)
        sum += w[o * in_channels_ + i];
      loudest = std::max(loudest, sum);
    }
    if (loudest > 1.0)
      for (double &weight : w)
        weight /= loudest;
  }
  // Equal counts are not enough: FR, FL into FL, FR has its ones off the diagonal and is no
  // identity. The exact comparison works because unscaled weights are precisely 0.0 or 1.0.
  identity_ = in_channels_ == out_channels_;
  for (int o = 0; identity_ && o < out_channels_; ++o)
    for (int i = 0; i < in_channels_; ++i)
      if (w[o * in_channels_ + i] != (o == i ? 1.0 : 0.0))
        identity_ = false;
}

// The buffers must not overlap: dst[o] is written while later outputs of the same frame still need
// all of src.
void ChannelMix::mix(const double *src, double *dst, std::size_t frames) const {
  for (std::size_t f = 0; f < frames; ++f, src += in_channels_, dst += out_channels_) {
    const double *row = weights_.data();
    for (int o = 0; o < out_channels_; ++o, row += in_channels_) {
      double sum = 0.0;
      for (int i = 0; i < in_channels_; ++i)
        sum += row[i] * src[i];
      dst[o] = sum;
    }
  }
}

}  // namespace pmf::audioconvert
