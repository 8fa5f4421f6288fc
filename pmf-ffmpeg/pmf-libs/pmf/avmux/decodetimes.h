// Decode timestamps for the packets of one stream, which our buffers do not carry: a stream
// whose codec reorders pictures (B-frames) keeps a window of packets and gives each, in
// decode order, the next smallest presentation time of the window, less the constant delay
// that keeps every decode time at or before its presentation time; other streams decode when
// they present. Decode times rise strictly, as libavformat's muxers need: a packet that would
// decode at its predecessor's time moves one tick later (and shows no earlier than that).
//
// Threads: one streaming thread (the muxer's collected function) at a time.
#pragma once

extern "C" {
#include <libavcodec/packet.h>
}

#include <cstddef>
#include <cstdint>
#include <deque>
#include <set>

namespace pmf::avmux {

class DecodeTimes {
 public:
  // |window|: the packets held to find the order (0 for a codec that does not reorder).
  explicit DecodeTimes(size_t window) noexcept : window_(window) {}
  ~DecodeTimes();
  DecodeTimes(const DecodeTimes &) = delete;
  DecodeTimes &operator=(const DecodeTimes &) = delete;

  // Takes |packet| (pts set, or AV_NOPTS_VALUE).
  void push(AVPacket *packet);
  // The next packet whose dts is known (the caller owns it), or null; with |draining| every
  // held packet comes out.
  AVPacket *pop(bool draining);

 private:
  void choose_delay();

  size_t window_;
  std::deque<AVPacket *> held_;
  std::multiset<int64_t> pending_pts_;  // pts of |held_| not yet given out as a dts
  bool delay_known_ = false;
  int64_t delay_ = 0;
  int64_t last_dts_ = INT64_MIN;
};

}  // namespace pmf::avmux
