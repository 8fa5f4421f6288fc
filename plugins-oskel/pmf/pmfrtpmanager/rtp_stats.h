// Reception statistics of one RTP source (RFC 3550, appendix A.1, A.3 and A.8), the RTCP
// report interval (A.7) and the NTP wall-clock format of sender reports.
#pragma once

#include <array>
#include <cstdint>

namespace pmf::pmfrtpmanager {

// Sequence numbers of one source: the extended highest number, packets received (duplicates
// counted once) and lost, and the fraction lost between two reports.
class SequenceTracker {
 public:
  // Counts a packet with |seq|; false for a duplicate, a packet too old to count, or the
  // first packet of a jump that is not yet confirmed by its successor.
  bool update(std::uint16_t seq);

  bool started() const { return started_; }
  std::uint32_t ext_highest_seq() const { return cycles_ + max_seq_; }
  std::uint32_t received() const { return received_; }
  std::uint32_t expected() const { return ext_highest_seq() - base_seq_ + 1; }
  // Expected less received: what went missing for good.
  std::int32_t lost() const { return std::int32_t(expected() - received_); }
  // The fraction lost since the last call, in 1/256 (RFC 3550, A.3).
  std::uint8_t take_fraction_lost();

 private:
  void restart(std::uint16_t seq);

  static constexpr std::uint32_t kWindow = 1024;
  bool started_ = false;
  std::uint16_t max_seq_ = 0;
  std::uint32_t cycles_ = 0;
  std::uint32_t base_seq_ = 0;
  std::uint32_t bad_seq_ = 0x10001;  // none
  std::uint32_t received_ = 0;
  std::uint32_t expected_prior_ = 0;
  std::uint32_t received_prior_ = 0;
  // seen_[ext % kWindow] holds ext + 1 once a packet with that extended number arrived.
  std::array<std::uint32_t, kWindow> seen_{};
};

// Interarrival jitter in RTP time units (RFC 3550, A.8).
class JitterEstimator {
 public:
  // A packet with RTP time |rtp_time| that arrived at |arrival| (the same units).
  void update(std::uint32_t rtp_time, std::uint32_t arrival);
  std::uint32_t jitter() const { return std::uint32_t(jitter_ / 16); }

 private:
  bool started_ = false;
  std::int32_t last_transit_ = 0;
  std::uint64_t jitter_ = 0;  // scaled by 16
};

// The deterministic RTCP interval in seconds before randomisation (RFC 3550, 6.3.1):
// |members| and |senders| of the session, |avg_rtcp_size| in octets, |bandwidth| the session
// bandwidth in octets per second, |we_sent| and |initial| as the RFC says.
double rtcp_interval(unsigned members, unsigned senders, double avg_rtcp_size, double bandwidth,
                     bool we_sent, bool initial);

// The 64-bit NTP time of the wall-clock time |unix_usec| (microseconds since 1970).
std::uint64_t ntp_from_unix_usec(std::int64_t unix_usec);
// The middle 32 bits of an NTP time, as LSR and DLSR count (1/65536 s).
inline std::uint32_t ntp_middle(std::uint64_t ntp) {
  return std::uint32_t(ntp >> 16);
}

}  // namespace pmf::pmfrtpmanager
