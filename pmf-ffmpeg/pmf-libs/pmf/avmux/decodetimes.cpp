// Decode timestamps of packets from their presentation times.
#include <pmf/avmux/decodetimes.h>

#include <pmf/pmf.h>

extern "C" {
#include <libavutil/avutil.h>
}

// Times pass between packets and the timeline unconverted, so both marks for a missing time must
// be equal.
static_assert(AV_NOPTS_VALUE == pmf::DecodeTimeline::kNone);

namespace pmf::avmux {

void release_packet_buffer(AVPacket *packet) noexcept {
  if (packet->opaque == nullptr)
    return;
  pmf_buffer_unref(static_cast<PmfBuffer *>(packet->opaque));
  // Cleared so that a second call does not drop the reference again.
  packet->opaque = nullptr;
}

DecodeTimes::~DecodeTimes() {
  for (AVPacket *packet : held_) {
    // av_packet_free() does not release what opaque points to, so the buffer goes first.
    release_packet_buffer(packet);
    av_packet_free(&packet);
  }
}

void DecodeTimes::push(AVPacket *packet) {
  held_.push_back(packet);
  timeline_.push(packet->pts);
}

AVPacket *DecodeTimes::pop(bool draining) {
  if (!timeline_.ready(draining))
    return nullptr;
  // push() adds to held_ and timeline_ together, so the front packet matches the times popped
  // below.
  AVPacket *packet = held_.front();
  held_.pop_front();
  const auto [pts, dts] = timeline_.pop();
  packet->pts = pts;
  packet->dts = dts;
  return packet;
}

}  // namespace pmf::avmux
