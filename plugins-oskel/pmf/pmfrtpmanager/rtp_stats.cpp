// Reception statistics, the RTCP interval and NTP times.
#include "plugins-oskel/pmf/pmfrtpmanager/rtp_stats.h"

#include <algorithm>
#include <cstdlib>

namespace pmf::pmfrtpmanager {
namespace {

constexpr std::uint32_t kMaxDropout = 3000;
constexpr std::uint32_t kMaxMisorder = 100;
constexpr std::uint32_t kSeqMod = 1u << 16;

}  // namespace

void SequenceTracker::restart(std::uint16_t seq) {
  started_ = true;
  max_seq_ = seq;
  cycles_ = 0;
  base_seq_ = seq;
  bad_seq_ = kSeqMod + 1;
  received_ = 0;
  expected_prior_ = 0;
  received_prior_ = 0;
  seen_.fill(0);
}

bool SequenceTracker::update(std::uint16_t seq) {
  if (!started_) {
    restart(seq);
  } else {
    const std::uint16_t delta = std::uint16_t(seq - max_seq_);
    if (delta != 0 && delta < kMaxDropout) {
      // In order, with a permissible gap.
      if (seq < max_seq_)
        cycles_ += kSeqMod;
      max_seq_ = seq;
    } else if (delta != 0 && delta <= kSeqMod - kMaxMisorder) {
      // A large jump: believed only when the next packet follows it.
      if (seq == bad_seq_) {
        restart(seq);
      } else {
        bad_seq_ = (std::uint32_t(seq) + 1) & (kSeqMod - 1);
        return false;
      }
    }
    // Otherwise a duplicate or a packet reordered within the window.
  }
  // The extended number of |seq|, near the highest one. A number above the highest is behind
  // it across a wrap, of the cycle before; in the first cycle it came before the first packet.
  std::uint32_t ext = cycles_ + seq;
  if (seq > max_seq_) {
    if (cycles_ < kSeqMod)
      return false;
    ext -= kSeqMod;
  }
  if (ext + kWindow <= ext_highest_seq() || ext < base_seq_)
    return false;
  std::uint32_t &slot = seen_[ext % kWindow];
  if (slot == ext + 1)
    return false;
  slot = ext + 1;
  ++received_;
  return true;
}

std::uint8_t SequenceTracker::take_fraction_lost() {
  const std::uint32_t expected_interval = expected() - expected_prior_;
  expected_prior_ = expected();
  const std::uint32_t received_interval = received_ - received_prior_;
  received_prior_ = received_;
  if (expected_interval == 0 || received_interval >= expected_interval)
    return 0;
  return std::uint8_t(((expected_interval - received_interval) << 8) / expected_interval);
}

void JitterEstimator::update(std::uint32_t rtp_time, std::uint32_t arrival) {
  const std::int32_t transit = std::int32_t(arrival - rtp_time);
  if (started_) {
    // The difference wraps as the RTP clock does; |D| is at most 2^31.
    const std::uint32_t diff = std::uint32_t(transit) - std::uint32_t(last_transit_);
    const std::uint32_t d = diff > 0x80000000u ? 0u - diff : diff;
    // J += (|D| - J) / 16, kept scaled by 16.
    jitter_ = jitter_ + std::uint64_t(d) - ((jitter_ + 8) >> 4);
  }
  started_ = true;
  last_transit_ = transit;
}

double rtcp_interval(unsigned members, unsigned senders, double avg_rtcp_size, double bandwidth,
                     bool we_sent, bool initial) {
  constexpr double kRtcpFraction = 0.05;
  constexpr double kSenderFraction = 0.25;
  const double min_time = initial ? 2.5 : 5.0;
  double rtcp_bw = bandwidth * kRtcpFraction;
  double n = std::max(members, 1u);
  if (senders <= members * kSenderFraction) {
    if (we_sent) {
      rtcp_bw *= kSenderFraction;
      n = std::max(senders, 1u);
    } else {
      rtcp_bw *= 1 - kSenderFraction;
      n = std::max<double>(members - senders, 1);
    }
  }
  const double t = rtcp_bw > 0 ? avg_rtcp_size * n / rtcp_bw : min_time;
  return std::max(t, min_time);
}

std::uint64_t ntp_from_unix_usec(std::int64_t unix_usec) {
  // 70 years (17 of them leap) between 1900 and 1970.
  constexpr std::uint64_t kEpochOffset = 2208988800ull;
  const std::uint64_t seconds = std::uint64_t(unix_usec / 1000000) + kEpochOffset;
  const std::uint64_t fraction = (std::uint64_t(unix_usec % 1000000) << 32) / 1000000;
  return (seconds << 32) | fraction;
}

}  // namespace pmf::pmfrtpmanager
