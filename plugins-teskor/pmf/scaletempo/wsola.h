/* Tempo scaling by waveform-similarity overlap-add (WSOLA) of interleaved float audio: the
 * output is cut into strides; each stride starts with an overlap that cross-fades from the
 * end of the previous stride into the input at the offset, within the search window, where
 * the two are most alike, and the input position advances by the stride times the scale. A
 * scale of 2 halves the length, 0.5 doubles it; the pitch stays.
 *
 * Threads: none of its own; one user at a time (the streaming thread of the element). */
#pragma once

#include <cstddef>
#include <vector>

namespace pmf::scaletempo {

struct WsolaParams {
  int channels = 0;
  std::size_t stride = 0;   // output frames per stride (1 or more)
  std::size_t overlap = 0;  // frames cross-faded at the start of a stride (below |stride|)
  std::size_t search = 0;   // frames of input searched for the best overlap
  double scale = 1.0;       // input frames consumed per output frame
};

class Wsola {
 public:
  // New parameters; the input queued so far is kept, the overlap restarts.
  void configure(const WsolaParams &params);
  const WsolaParams &params() const { return params_; }

  // Forgets the input and the overlap.
  void reset();

  // Queues |frames| frames of |input| and appends to |output| every stride they complete.
  void push(const float *input, std::size_t frames, std::vector<float> &output);

  // Input frames queued and not yet consumed.
  std::size_t queued_frames() const;

  // Finishes the stream: pads the queue with silence and appends strides to |output| until
  // it holds |frames| frames (the caller's share of the whole stream's output), cutting the
  // last stride short.
  void finish(std::size_t frames, std::vector<float> &output);

 private:
  bool stride_ready() const;
  const float *unconsumed() const { return queue_.data() + head_; }
  void consume(std::size_t samples);
  double similarity(std::size_t offset, std::size_t step) const;
  std::size_t best_offset() const;
  void emit_stride(std::vector<float> &output);

  WsolaParams params_;
  // Interleaved input; what is not yet consumed starts at |head_| (the consumed front is
  // dropped once it outgrows the rest).
  std::vector<float> queue_;
  std::size_t head_ = 0;
  std::vector<float> tail_;      // the overlap frames that follow the previous stride
  double skip_remainder_ = 0.0;  // the fraction of a frame the input position is past
  std::size_t skip_debt_ = 0;    // input frames still to skip that had not arrived
};

}  // namespace pmf::scaletempo
