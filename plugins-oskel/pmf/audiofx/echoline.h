/* The delay line of the echo, per channel of interleaved audio:
 *
 *     y[n] = x[n] + intensity z[n - d],   z[n] = x[n] + feedback z[n - d]
 *
 * with d from 1 up to the line's length in frames; z before the start is silence.
 *
 * Threads: none of its own; one user at a time (the streaming thread of a filter). */
#pragma once

#include <cstddef>
#include <vector>

namespace pmf::audiofx {

class EchoLine {
 public:
  // A line of |frames| (1 or more) frames of |channels|, silent.
  void configure(std::size_t frames, int channels);
  std::size_t frames() const { return frames_; }

  // Silences the line.
  void reset();

  // Runs |count| interleaved frames of |data| in place with a delay of |delay| frames (kept
  // within 1 .. frames()).
  template <typename Sample>
  void process(Sample *data, std::size_t count, std::size_t delay, double intensity,
               double feedback);

 private:
  std::size_t frames_ = 0;
  std::size_t channels_ = 0;
  std::size_t position_ = 0;  // the frame z[n] goes to
  std::vector<double> line_;  // frames_ interleaved frames of z
};

extern template void EchoLine::process<float>(float *, std::size_t, std::size_t, double, double);
extern template void EchoLine::process<double>(double *, std::size_t, std::size_t, double, double);

}  // namespace pmf::audiofx
