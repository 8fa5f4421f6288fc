// The spectrum of a mono signal in bands.
#include "plugins-oskel/pmf/spectrum/band_analysis.h"

#include <algorithm>
#include <cmath>

namespace pmf::spectrum {
namespace {

// At least this many samples per transform, so that a band holds a few bins.
constexpr int kMinLength = 512;

}  // namespace

BandAnalysis::BandAnalysis(int bands)
    : bands_(bands),
      bins_per_band_(std::max(2, (kMinLength + 2 * bands - 1) / (2 * bands))),
      length_(2 * bands * bins_per_band_),
      fft_(pmf_fft_f64_new(length_, FALSE)),
      window_(static_cast<std::size_t>(length_), 1.0),
      history_(static_cast<std::size_t>(length_), 0.0),
      frame_(static_cast<std::size_t>(length_)),
      spectrum_(static_cast<std::size_t>(length_ / 2 + 1)),
      power_(static_cast<std::size_t>(bands), 0.0),
      phase_(static_cast<std::size_t>(bands), 0.0f) {
  pmf_fft_f64_window(fft_, window_.data(), PMF_FFT_WINDOW_HANN);
  double sum_of_squares = 0;
  for (double w : window_)
    sum_of_squares += w * w;
  // A sine of amplitude 1 puts length × Σw² / 4 into the bins of its band.
  full_scale_power_ = length_ * sum_of_squares / 4.0;
}

BandAnalysis::~BandAnalysis() {
  pmf_fft_f64_free(fft_);
}

void BandAnalysis::add(double sample) {
  history_[next_] = sample;
  next_ = (next_ + 1) % history_.size();
  if (++fresh_ == length_)
    transform();
}

void BandAnalysis::transform() {
  fresh_ = 0;
  for (std::size_t i = 0; i < frame_.size(); ++i)
    frame_[i] = history_[(next_ + i) % history_.size()] * window_[i];
  pmf_fft_f64_fft(fft_, frame_.data(), spectrum_.data());
  for (int band = 0; band < bands_; ++band) {
    double strongest = -1;
    for (int k = band * bins_per_band_; k < (band + 1) * bins_per_band_; ++k) {
      const PmfFFTF64Complex &bin = spectrum_[static_cast<std::size_t>(k)];
      const double power = bin.r * bin.r + bin.i * bin.i;
      power_[static_cast<std::size_t>(band)] += power;
      if (power > strongest) {
        strongest = power;
        phase_[static_cast<std::size_t>(band)] = static_cast<float>(std::atan2(bin.i, bin.r));
      }
    }
  }
  ++transforms_;
}

void BandAnalysis::finish(double threshold, std::vector<float> *magnitudes,
                          std::vector<float> *phases) {
  // An interval shorter than a transform still gets one, over the newest samples.
  if (transforms_ == 0)
    transform();
  magnitudes->resize(static_cast<std::size_t>(bands_));
  for (std::size_t band = 0; band < power_.size(); ++band) {
    const double power = power_[band] / transforms_ / full_scale_power_;
    const double db = power > 0 ? 10.0 * std::log10(power) : threshold;
    (*magnitudes)[band] = static_cast<float>(std::max(db, threshold));
    power_[band] = 0;
  }
  *phases = phase_;
  transforms_ = 0;
}

}  // namespace pmf::spectrum
