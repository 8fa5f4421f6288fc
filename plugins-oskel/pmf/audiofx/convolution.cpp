// Convolution with per-channel history, direct or by FFT overlap-save.
#include "plugins-oskel/pmf/audiofx/convolution.h"

#include <algorithm>
#include <cmath>
#include <limits>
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
  drop_fft();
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

void Convolver::drop_fft() {
  forward_.reset();
  inverse_.reset();
  fft_length_ = 0;
  fft_frames_ = 0;
}

namespace {

// The fast FFT length that convolves |frames| frames with |taps| taps by overlap-save in the
// least work: segments of the length L give L - taps + 1 outputs each, and each costs about
// L log L. Lengths from twice the kernel (below it a segment gives few outputs) up to the one
// that takes the whole block in one segment.
std::size_t cheapest_length(std::size_t taps, std::size_t frames) {
  const auto fast = [](std::size_t n) {
    return static_cast<std::size_t>(pmf_fft_next_fast_length(static_cast<gint>(n)));
  };
  const std::size_t last = fast(frames + taps - 1);
  std::size_t best = last;
  double best_cost = std::numeric_limits<double>::infinity();
  for (std::size_t length = fast(2 * taps); length <= last; length = fast(length + 1)) {
    const std::size_t step = length - (taps - 1);
    const double segments = static_cast<double>((frames + step - 1) / step);
    const double cost = segments * static_cast<double>(length) * std::log2(double(length));
    if (cost < best_cost) {
      best_cost = cost;
      best = length;
    }
  }
  return best;
}

}  // namespace

void Convolver::fit_fft(std::size_t frames) {
  if (frames == fft_frames_)
    return;
  fft_frames_ = frames;
  const std::size_t length = cheapest_length(kernel_.size(), frames);
  if (length == fft_length_)
    return;
  fft_length_ = length;
  forward_.reset(pmf_fft_f64_new(static_cast<gint>(fft_length_), FALSE));
  inverse_.reset(pmf_fft_f64_new(static_cast<gint>(fft_length_), TRUE));
  segment_.assign(fft_length_, 0.0);
  std::copy(kernel_.begin(), kernel_.end(), segment_.begin());
  kernel_spectrum_.resize(fft_length_ / 2 + 1);
  spectrum_.resize(fft_length_ / 2 + 1);
  pmf_fft_f64_fft(forward_.get(), segment_.data(), kernel_spectrum_.data());
  // The inverse transform does not scale: fold 1 / length into the kernel.
  for (PmfFFTF64Complex &bin : kernel_spectrum_) {
    bin.r /= static_cast<double>(fft_length_);
    bin.i /= static_cast<double>(fft_length_);
  }
}

// |work| holds the kernel length minus one samples of history, then the block.
void Convolver::convolve_direct(const std::vector<double> &work, std::size_t frames,
                                std::vector<double> &result) const {
  const std::size_t taps = kernel_.size();
  const double *h = kernel_.data();
  for (std::size_t n = 0; n < frames; ++n) {
    // work[n + taps - 1] is x[n]; h[k] weighs work[n + taps - 1 - k].
    const double *x = work.data() + n + taps - 1;
    double sum = 0.0;
    for (std::size_t k = 0; k < taps; ++k)
      sum += h[k] * x[-static_cast<std::ptrdiff_t>(k)];
    result[n] = sum;
  }
}

// Overlap-save: each segment of the FFT length starting at work[start] gives, after its
// first taps - 1 samples, the outputs y[start] onwards.
void Convolver::convolve_fft(const std::vector<double> &work, std::size_t frames,
                             std::vector<double> &result) {
  const std::size_t overlap = kernel_.size() - 1;
  const std::size_t step = fft_length_ - overlap;
  for (std::size_t start = 0; start < frames; start += step) {
    const std::size_t available = std::min(fft_length_, work.size() - start);
    std::copy_n(work.begin() + static_cast<std::ptrdiff_t>(start), available, segment_.begin());
    std::fill(segment_.begin() + static_cast<std::ptrdiff_t>(available), segment_.end(), 0.0);
    pmf_fft_f64_fft(forward_.get(), segment_.data(), spectrum_.data());
    for (std::size_t k = 0; k < spectrum_.size(); ++k) {
      const PmfFFTF64Complex x = spectrum_[k];
      const PmfFFTF64Complex h = kernel_spectrum_[k];
      spectrum_[k] = {x.r * h.r - x.i * h.i, x.r * h.i + x.i * h.r};
    }
    pmf_fft_f64_inverse_fft(inverse_.get(), spectrum_.data(), segment_.data());
    const std::size_t count = std::min(step, frames - start);
    std::copy_n(segment_.begin() + static_cast<std::ptrdiff_t>(overlap), count,
                result.begin() + static_cast<std::ptrdiff_t>(start));
  }
}

template <typename Sample>
void Convolver::process(const Sample *in, Sample *out, std::size_t frames) {
  const auto channels = static_cast<std::size_t>(channels_);
  const bool by_fft = kernel_.size() >= kFftKernelLength;
  if (by_fft && frames > 0)
    fit_fft(frames);
  for (std::size_t c = 0; c < channels; ++c) {
    std::vector<double> &history = history_[c];
    work_.assign(history.begin(), history.end());
    for (std::size_t n = 0; n < frames; ++n)
      work_.push_back(static_cast<double>(in[n * channels + c]));
    result_.assign(frames, 0.0);
    if (!kernel_.empty()) {
      if (by_fft)
        convolve_fft(work_, frames, result_);
      else
        convolve_direct(work_, frames, result_);
      history.assign(work_.end() - static_cast<std::ptrdiff_t>(kernel_.size() - 1), work_.end());
    }
    for (std::size_t n = 0; n < frames; ++n)
      out[n * channels + c] = static_cast<Sample>(result_[n]);
  }
}

template void Convolver::process<float>(const float *, float *, std::size_t);
template void Convolver::process<double>(const double *, double *, std::size_t);

}  // namespace pmf::audiofx
