// Waveform-similarity overlap-add.
#include "plugins-teskor/pmf/scaletempo/wsola.h"

#include <algorithm>
#include <cmath>

namespace pmf::scaletempo {

void Wsola::configure(const WsolaParams &params) {
  params_ = params;
  params_.stride = std::max<std::size_t>(params_.stride, 1);
  params_.overlap = std::min(params_.overlap, params_.stride - 1);
  tail_.clear();
}

void Wsola::reset() {
  queue_.clear();
  head_ = 0;
  tail_.clear();
  skip_remainder_ = 0.0;
  skip_debt_ = 0;
}

std::size_t Wsola::queued_frames() const {
  return params_.channels > 0 ? (queue_.size() - head_) / static_cast<std::size_t>(params_.channels)
                              : 0;
}

void Wsola::consume(std::size_t samples) {
  head_ += samples;
  if (head_ > queue_.size() - head_) {
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(head_));
    head_ = 0;
  }
}

// A stride needs the search window, the stride and the next overlap after it.
bool Wsola::stride_ready() const {
  return skip_debt_ == 0 && queued_frames() >= params_.search + params_.stride + params_.overlap;
}

// How alike the tail and the input at |offset| are, over every |step|-th frame of the
// overlap: their correlation over the input's level, so that loud stretches do not win by
// their level alone.
double Wsola::similarity(std::size_t offset, std::size_t step) const {
  const auto channels = static_cast<std::size_t>(params_.channels);
  const float *input = unconsumed() + offset * channels;
  const float *tail = tail_.data();
  float correlation = 0.0f, energy = 0.0f;
  for (std::size_t frame = 0; frame < params_.overlap; frame += step)
    for (std::size_t c = 0; c < channels; ++c) {
      const float x = input[frame * channels + c];
      correlation += tail[frame * channels + c] * x;
      energy += x * x;
    }
  return energy > 0.0f ? correlation / std::sqrt(energy) : 0.0;
}

// The offset within the search window where the queued input is most like the tail: a coarse
// pass over every fourth offset on every second frame, then every offset near the best one
// on every frame.
std::size_t Wsola::best_offset() const {
  if (tail_.empty() || params_.search == 0 || params_.overlap == 0)
    return 0;
  constexpr std::size_t kCoarse = 4;
  std::size_t best = 0;
  double best_score = -INFINITY;
  for (std::size_t offset = 0; offset < params_.search; offset += kCoarse) {
    const double score = similarity(offset, 2);
    if (score > best_score) {
      best_score = score;
      best = offset;
    }
  }
  const std::size_t from = best > kCoarse ? best - kCoarse + 1 : 0;
  const std::size_t to = std::min(params_.search, best + kCoarse);
  best_score = -INFINITY;
  for (std::size_t offset = from; offset < to; ++offset) {
    const double score = similarity(offset, 1);
    if (score > best_score) {
      best_score = score;
      best = offset;
    }
  }
  return best;
}

void Wsola::emit_stride(std::vector<float> &output) {
  const auto channels = static_cast<std::size_t>(params_.channels);
  const std::size_t offset = best_offset();
  const float *input = unconsumed() + offset * channels;
  const std::size_t overlap = tail_.empty() ? 0 : params_.overlap;
  for (std::size_t frame = 0; frame < params_.stride; ++frame) {
    for (std::size_t c = 0; c < channels; ++c) {
      const float x = input[frame * channels + c];
      if (frame < overlap) {
        const float w = static_cast<float>(frame) / static_cast<float>(overlap);
        output.push_back(tail_[frame * channels + c] * (1.0f - w) + x * w);
      } else {
        output.push_back(x);
      }
    }
  }
  const float *next = input + params_.stride * channels;
  tail_.assign(next, next + params_.overlap * channels);

  const double advance = static_cast<double>(params_.stride) * params_.scale + skip_remainder_;
  const auto skip = static_cast<std::size_t>(advance);
  skip_remainder_ = advance - static_cast<double>(skip);
  const std::size_t now = std::min(skip, queued_frames());
  consume(now * channels);
  skip_debt_ = skip - now;
}

void Wsola::push(const float *input, std::size_t frames, std::vector<float> &output) {
  const auto channels = static_cast<std::size_t>(params_.channels);
  std::size_t start = std::min(skip_debt_, frames);
  skip_debt_ -= start;
  queue_.insert(queue_.end(), input + start * channels, input + frames * channels);
  while (stride_ready())
    emit_stride(output);
}

void Wsola::finish(std::size_t frames, std::vector<float> &output) {
  const auto channels = static_cast<std::size_t>(params_.channels);
  const std::size_t wanted = frames * channels;
  const std::size_t pad = (params_.search + params_.stride + params_.overlap) * channels;
  skip_debt_ = 0;
  while (output.size() < wanted) {
    queue_.insert(queue_.end(), pad, 0.0f);
    while (stride_ready() && output.size() < wanted)
      emit_stride(output);
  }
  output.resize(wanted);
}

}  // namespace pmf::scaletempo
