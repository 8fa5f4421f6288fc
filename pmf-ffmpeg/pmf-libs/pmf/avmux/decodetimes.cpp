// Decode timestamps from presentation times, by a window over the stream.
#include <pmf/avmux/decodetimes.h>

extern "C" {
#include <libavutil/avutil.h>
}

#include <algorithm>
#include <vector>

namespace pmf::avmux {

DecodeTimes::~DecodeTimes() {
  for (AVPacket *packet : held_)
    av_packet_free(&packet);
}

void DecodeTimes::push(AVPacket *packet) {
  held_.push_back(packet);
  if (packet->pts != AV_NOPTS_VALUE)
    pending_pts_.insert(packet->pts);
}

// The delay: the most that the i-th smallest time of the window runs after the i-th packet's
// own time, kept for the rest of the stream.
void DecodeTimes::choose_delay() {
  std::vector<int64_t> sorted(pending_pts_.begin(), pending_pts_.end());
  size_t k = 0;
  for (const AVPacket *packet : held_) {
    if (packet->pts == AV_NOPTS_VALUE || k >= sorted.size())
      continue;
    delay_ = std::max(delay_, sorted[k++] - packet->pts);
  }
  delay_known_ = true;
}

AVPacket *DecodeTimes::pop(bool draining) {
  if (held_.empty() || (!draining && held_.size() <= window_))
    return nullptr;
  if (!delay_known_)
    choose_delay();
  AVPacket *packet = held_.front();
  held_.pop_front();
  if (packet->pts == AV_NOPTS_VALUE) {
    packet->dts = last_dts_ == INT64_MIN ? AV_NOPTS_VALUE : last_dts_ + 1;
  } else {
    int64_t dts = *pending_pts_.begin() - delay_;
    pending_pts_.erase(pending_pts_.begin());
    // A stream that reorders deeper than the window, or two packets at one time (such as an
    // encoder's first packets): keep decode times rising and at or before the presentation.
    dts = std::min(dts, packet->pts);
    if (last_dts_ != INT64_MIN)
      dts = std::max(dts, last_dts_ + 1);
    packet->dts = dts;
    packet->pts = std::max(packet->pts, dts);
  }
  if (packet->dts != AV_NOPTS_VALUE)
    last_dts_ = packet->dts;
  return packet;
}

}  // namespace pmf::avmux
