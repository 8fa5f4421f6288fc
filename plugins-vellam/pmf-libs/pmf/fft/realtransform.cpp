// FFTW plans shared per length and direction, and the transforms that run them.
#include <pmf/fft/realtransform.h>

#include <pmf/cxx/lock.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <utility>

namespace pmf::fft {

namespace {

// The plans made so far, by length and direction (true: inverse), destroyed when the library
// is unloaded or the process ends.
struct Plans {
  ~Plans() {
    for (auto &entry : by_size)
      fftw_destroy_plan(entry.second);
  }
  std::map<std::pair<int, bool>, fftw_plan> by_size;
};

// FFTW's planner is not thread-safe while running a plan is: plans are made under this lock,
// once per length and direction, and kept, so that transforms made and freed again and again
// (a filter changing its kernel) never plan twice.
pmf::StaticMutex plans_lock;
Plans plans PMF_GUARDED_BY(plans_lock);

// The plan of |length| in the direction |inverse|, over arrays aligned as FFTW allocates.
// FFTW_ESTIMATE plans without timing trial runs, so that every run of the same input gives the
// same bits.
fftw_plan plan_for(int length, bool inverse, double *samples, fftw_complex *bins) {
  pmf::MutexGuard guard(&plans_lock);
  auto found = plans.by_size.find({length, inverse});
  if (found != plans.by_size.end())
    return found->second;
  fftw_plan plan = inverse ? fftw_plan_dft_c2r_1d(length, bins, samples, FFTW_ESTIMATE)
                           : fftw_plan_dft_r2c_1d(length, samples, bins, FFTW_ESTIMATE);
  plans.by_size.emplace(std::make_pair(length, inverse), plan);
  return plan;
}

}  // namespace

RealTransform::RealTransform(int length, bool inverse)
    : length_(length),
      inverse_(inverse),
      samples_(fftw_alloc_real(static_cast<std::size_t>(length))),
      bins_(fftw_alloc_complex(static_cast<std::size_t>(length / 2 + 1))),
      plan_(plan_for(length, inverse, samples_.get(), bins_.get())) {}

void RealTransform::execute() {
  if (inverse_)
    fftw_execute_dft_c2r(plan_, bins_.get(), samples_.get());
  else
    fftw_execute_dft_r2c(plan_, samples_.get(), bins_.get());
}

double window_factor(PmfFFTWindow window, int i, int length) {
  const double phase = 2.0 * G_PI * i / length;
  switch (window) {
    case PMF_FFT_WINDOW_HAMMING:
      return 0.54 - 0.46 * std::cos(phase);
    case PMF_FFT_WINDOW_HANN:
      return 0.5 - 0.5 * std::cos(phase);
    case PMF_FFT_WINDOW_BARTLETT:
      return 1.0 - std::abs(2.0 * i - (length - 1)) / (length - 1);
    case PMF_FFT_WINDOW_BLACKMAN:
      return 0.42 - 0.5 * std::cos(phase) + 0.08 * std::cos(2.0 * phase);
    default:
      return 1.0;
  }
}

}  // namespace pmf::fft
