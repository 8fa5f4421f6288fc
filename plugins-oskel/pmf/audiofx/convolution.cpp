// Direct convolution with per-channel history.
#include "plugins-oskel/pmf/audiofx/convolution.h"

#include <algorithm>
#include <utility>

namespace pmf::audiofx {

namespace {

// Resizes |history| to |length| samples, keeping its newest ones and padding with silence
// before them.
void keep_newest(std::vector<double> &history, std::size_t length) {
  if (history.size() > length) {
    history.erase(history.begin(), history.end() - static_cast<std::ptrdiff_t>(length));
  } else if (history.size() < length) {
    history.insert(history.begin(), length - history.size(), 0.0);
  }
}

}  // namespace

void Convolver::set_kernel(std::vector<double> kernel) {
  kernel_ = std::move(kernel);
  const std::size_t length = kernel_.empty() ? 0 : kernel_.size() - 1;
  for (auto &history : history_)
    keep_newest(history, length);
}

void Convolver::set_channels(int channels) {
  if (channels == channels_)
    return;
  channels_ = channels;
  history_.assign(static_cast<std::size_t>(std::max(channels, 0)), {});
  reset();
}

void Convolver::reset() {
  const std::size_t length = kernel_.empty() ? 0 : kernel_.size() - 1;
  for (auto &history : history_)
    history.assign(length, 0.0);
}

// |work| holds the history then the block; the output of the block goes to |result| and the
// newest samples of |work| become the history.
void Convolver::convolve_channel(std::vector<double> &history, std::vector<double> &work,
                                 std::size_t frames, std::vector<double> &result) const {
  const std::size_t taps = kernel_.size();
  result.assign(frames, 0.0);
  if (taps == 0)
    return;
  const double *h = kernel_.data();
  for (std::size_t n = 0; n < frames; ++n) {
    // work[n + taps - 1] is x[n]; h[k] weighs work[n + taps - 1 - k].
    const double *x = work.data() + n + taps - 1;
    double sum = 0.0;
    for (std::size_t k = 0; k < taps; ++k)
      sum += h[k] * x[-static_cast<std::ptrdiff_t>(k)];
    result[n] = sum;
  }
  history.assign(work.end() - static_cast<std::ptrdiff_t>(taps - 1), work.end());
}

template <typename Sample>
void Convolver::process(const Sample *in, Sample *out, std::size_t frames) {
  const auto channels = static_cast<std::size_t>(channels_);
  for (std::size_t c = 0; c < channels; ++c) {
    std::vector<double> &history = history_[c];
    work_.assign(history.begin(), history.end());
    for (std::size_t n = 0; n < frames; ++n)
      work_.push_back(static_cast<double>(in[n * channels + c]));
    convolve_channel(history, work_, frames, result_);
    for (std::size_t n = 0; n < frames; ++n)
      out[n * channels + c] = static_cast<Sample>(result_[n]);
  }
}

template void Convolver::process<float>(const float *, float *, std::size_t);
template void Convolver::process<double>(const double *, double *, std::size_t);

}  // namespace pmf::audiofx
