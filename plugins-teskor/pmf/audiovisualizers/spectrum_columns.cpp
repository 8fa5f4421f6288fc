// The FFT behind the spectrum scopes.
#include "plugins-teskor/pmf/audiovisualizers/spectrum_columns.h"

#include <cmath>

namespace pmf::audiovisualizers {

// Keeps one transform and its work buffers for reuse from block to block. resize allocates them
// for a number of bands and has to come before analyse, which fills the block, windows it,
// transforms it and converts the bins to dB. The returned vector is a member, overwritten by the
// next analyse.
SpectrumColumns::~SpectrumColumns() {
  if (fft_)
    pmf_fft_s16_free(fft_);
}

void SpectrumColumns::resize(int bins) {
  if (bins == bins_)
    return;
  if (fft_)
    pmf_fft_s16_free(fft_);
  bins_ = bins;
  fft_ = pmf_fft_s16_new(2 * bins, FALSE);
  block_.assign(static_cast<std::size_t>(2 * bins), 0);
  spectrum_.assign(static_cast<std::size_t>(bins + 1), {});
  magnitudes_.assign(static_cast<std::size_t>(bins), 0.0);
}

const std::vector<double> &SpectrumColumns::analyse(const gint16 *samples, unsigned frames,
                                                    int channel) {
  for (std::size_t i = 0; i < block_.size(); ++i) {
    if (i >= frames) {
      block_[i] = 0;
    } else if (channel < 0) {
      // The sum is an int, so two samples of 32767 add up to 65534 and halve to 32767 without
      // overflow.
      block_[i] = static_cast<gint16>((samples[2 * i] + samples[2 * i + 1]) / 2);
    } else {
      block_[i] = samples[2 * i + static_cast<std::size_t>(channel)];
    }
  }
  pmf_fft_s16_window(fft_, block_.data(), PMF_FFT_WINDOW_HANN);
  pmf_fft_s16_fft(fft_, block_.data(), spectrum_.data());
  // Integer bins are divided by the length: a full-scale sine gives a quarter of full scale
  // through the window.
  for (std::size_t k = 0; k < magnitudes_.size(); ++k) {
    // The + 1 skips bin 0, the constant offset, so band 0 is the lowest real frequency.
    const double r = spectrum_[k + 1].r, i = spectrum_[k + 1].i;
    // 8192 is a quarter of 32768, which puts a full-scale sine at 0 dB.
    const double magnitude = std::sqrt(r * r + i * i) / 8192.0;
    magnitudes_[k] = magnitude > 0 ? 20.0 * std::log10(magnitude) : -INFINITY;
  }
  return magnitudes_;
}

}  // namespace pmf::audiovisualizers
