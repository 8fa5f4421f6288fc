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
  // Keeps |buffer| (transfer full), the latest output of the chunk.
  void add(PmfBuffer *buffer) { buffers_.push_back(buffer); }
  // Pushes what is kept on |pad|, last first; stops at the first flow that is not OK and drops
  // the rest. Returns that flow, or OK.
  PmfFlowReturn push_all(PmfPad *pad);
  // Drops what is kept.
  void clear();

 private:
  std::vector<PmfBuffer *> buffers_;  // owned, in decoding order
};

}  // namespace pmf
#endif
