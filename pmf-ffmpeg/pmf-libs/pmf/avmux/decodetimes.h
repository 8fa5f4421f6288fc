// Decode timestamps for the packets of one stream, which our buffers do not carry: the
// packets in decode order with the times pmf::DecodeTimeline finds from their presentation
// times (a window of packets for a codec that reorders pictures).
//
// Threads: one streaming thread (the muxer's collected function) at a time.
#pragma once

extern "C" {
#include <libavcodec/packet.h>
}

#include <pmf/cxx/decodetimeline.h>

#include <cstddef>
#include <deque>

namespace pmf::avmux {

// Releases the buffer that |packet| points into without a reference of its own (held in its
// opaque field), if any.
void release_packet_buffer(AVPacket *packet) noexcept;

class DecodeTimes {
 public:
  // |window|: the packets held to find the order (0 for a codec that does not reorder).
  explicit DecodeTimes(size_t window) noexcept : timeline_(window) {}
  ~DecodeTimes();
  DecodeTimes(const DecodeTimes &) = delete;
  DecodeTimes &operator=(const DecodeTimes &) = delete;

  // Takes |packet| (pts set, or AV_NOPTS_VALUE); one still held at the end is freed with
  // the buffer its opaque field holds.
  void push(AVPacket *packet);
  // The next packet whose dts is known (the caller owns it), or null; with |draining| every
  // held packet comes out.
  AVPacket *pop(bool draining);

 private:
  DecodeTimeline timeline_;
  std::deque<AVPacket *> held_;
};

}  // namespace pmf::avmux
