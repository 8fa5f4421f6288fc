/* pmf::ReverseGather, what a decoder makes of one chunk in reverse playback. At a negative
 * rate upstream sends the stream in chunks that run backwards in time: each chunk in stream
 * order, from a key unit, its first buffer marked discontinuous. The decoder decodes a chunk
 * forwards and keeps what it gives; when the next chunk begins (or the stream ends) it sends it
 * out last first, so that downstream sees falling times, the first buffer sent marked
 * discontinuous. C++ only.
 *
 * Threads: none of its own; the streaming thread of one element. */
#pragma once

#ifdef __cplusplus
#include <pmf/pmf.h>

#include <vector>

namespace pmf {

class ReverseGather {
 public:
  ReverseGather() = default;
  ~ReverseGather() { clear(); }
  ReverseGather(const ReverseGather &) = delete;
  ReverseGather &operator=(const ReverseGather &) = delete;

  bool empty() const { return buffers_.empty(); }
  // Whether the last segment followed plays backwards.
  bool backwards() const { return rate_ < 0.0; }

  // For decoders that are no PmfDecoder: follows a serialised event (borrowed) on its way to
  // |srcpad|, before the decoder forwards it. A new segment first sends what is kept (it
  // belongs to the segment before) and notes its rate; the end of the stream sends what is
  // kept (once the decoder drained into it); a flush drops it, and a stop (READY) forgets the
  // rate.
  void follow_event(PmfPad *srcpad, PmfEvent *event);
  // An input buffer (borrowed) of a decoder playing backwards that starts the chunk before in
  // time: what the chunk decoded last gave goes out on |srcpad|. OK otherwise.
  PmfFlowReturn take_input(PmfPad *srcpad, const PmfBuffer *buffer);
  // An output buffer (transfer full): kept when playing backwards; else pushed on |srcpad|.
  PmfFlowReturn output(PmfPad *srcpad, PmfBuffer *buffer);
  // Back to forward playback and nothing kept (a stop).
  void reset() {
    clear();
    rate_ = 1.0;
  }
  // Keeps |buffer| (transfer full), the latest output of the chunk.
  void add(PmfBuffer *buffer) { buffers_.push_back(buffer); }
  // Pushes what is kept on |pad|, last first; stops at the first flow that is not OK and drops
  // the rest. Returns that flow, or OK.
  PmfFlowReturn push_all(PmfPad *pad);
  // Drops what is kept.
  void clear();

 private:
  std::vector<PmfBuffer *> buffers_;  // owned, in decoding order
  double rate_ = 1.0;                 // of the last segment followed
};

}  // namespace pmf
#endif
