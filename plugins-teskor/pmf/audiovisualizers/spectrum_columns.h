// The FFT behind the spectrum scopes: a block of one channel (or of both mixed) zero-padded or
// cut to the transform's length, Hann-windowed, as magnitudes in dB under full scale.
#pragma once

#include <pmf/fft/pmffft.h>

#include <vector>

namespace pmf::audiovisualizers {

class SpectrumColumns {
 public:
  SpectrumColumns() = default;
  SpectrumColumns(const SpectrumColumns &) = delete;
  SpectrumColumns &operator=(const SpectrumColumns &) = delete;
  ~SpectrumColumns();

  // Prepares for |bins| magnitudes (the transform length is twice that).
  void resize(int bins);
  int bins() const { return bins_; }
  // The magnitudes (dB, -inf for none) of the first |frames| interleaved stereo frames of
  // |samples|: channel 0 or 1, or both mixed for |channel| -1.
  const std::vector<double> &analyse(const gint16 *samples, unsigned frames, int channel);

 private:
  int bins_ = 0;
  PmfFFTS16 *fft_ = nullptr;
  std::vector<gint16> block_;
  std::vector<PmfFFTS16Complex> spectrum_;
  std::vector<double> magnitudes_;
};

}  // namespace pmf::audiovisualizers
