// The spectrum of a mono signal in bands: Hann-windowed FFTs of the newest samples, their band
// powers averaged over an interval and given in dB where a full-scale sine is 0.
#pragma once

#include <pmf/fft/pmffft.h>

#include <vector>

namespace pmf::spectrum {

class BandAnalysis {
 public:
  // |bands| (1 or more) bands splitting 0 to half the rate evenly.
  explicit BandAnalysis(int bands);
  ~BandAnalysis();
  BandAnalysis(const BandAnalysis &) = delete;
  BandAnalysis &operator=(const BandAnalysis &) = delete;

  int bands() const { return bands_; }
  // Adds one sample; a transform runs each time a whole window of new samples came in.
  void add(double sample);
  // The interval's magnitudes (dB, none below |threshold|) and the phases of the strongest bin
  // of each band in the last transform; starts the next interval.
  void finish(double threshold, std::vector<float> *magnitudes, std::vector<float> *phases);

 private:
  void transform();

  int bands_;
  int bins_per_band_;
  int length_;  // samples per transform
  PmfFFTF64 *fft_;
  std::vector<double> window_;
  std::vector<double> history_;  // the newest |length_| samples, a ring
  std::size_t next_ = 0;         // where the next sample goes in the ring
  int fresh_ = 0;                // samples added since the last transform
  std::vector<double> frame_;
  std::vector<PmfFFTF64Complex> spectrum_;
  std::vector<double> power_;  // summed over the interval's transforms
  std::vector<float> phase_;
  int transforms_ = 0;
  double full_scale_power_;  // the band power of a full-scale sine
};

}  // namespace pmf::spectrum
