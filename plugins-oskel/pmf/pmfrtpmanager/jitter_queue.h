// The packets a jitter buffer holds, in sequence order, and the unwrapping of the 16-bit
// sequence numbers and 32-bit timestamps of RTP into numbers that only grow.
//
// Threads: plain values; the jitter buffer guards them with its lock.
#pragma once

#include <cstdint>
#include <map>
#include <utility>

namespace pmf::pmfrtpmanager {

// Extends a wrapping counter of |Bits| bits into 64 bits, each value taken as the nearest
// one to the value before it.
template <unsigned Bits>
class Unwrapper {
 public:
  std::uint64_t extend(std::uint64_t value) {
    constexpr std::uint64_t kMod = std::uint64_t(1) << Bits;
    if (!started_) {
      started_ = true;
      // Start one wrap in, so that values just before the first stay positive.
      last_ = kMod + value;
      return last_;
    }
    std::uint64_t ext = (last_ & ~(kMod - 1)) | value;
    if (ext + kMod / 2 < last_)
      ext += kMod;
    else if (ext > last_ + kMod / 2 && ext >= kMod)
      ext -= kMod;
    if (ext > last_)
      last_ = ext;
    return ext;
  }
  void reset() { started_ = false; }

 private:
  bool started_ = false;
  std::uint64_t last_ = 0;
};

template <typename T>
class JitterQueue {
 public:
  enum class Insert { kQueued, kDuplicate, kLate };

  // Queues |item| with sequence number |seq|: late when a packet after it already left,
  // a duplicate when one with its number is queued.
  Insert insert(std::uint16_t seq, T item) {
    const std::uint64_t ext = seqs_.extend(seq);
    if (have_next_ && ext < next_)
      return Insert::kLate;
    if (!items_.emplace(ext, std::move(item)).second)
      return Insert::kDuplicate;
    return Insert::kQueued;
  }

  bool empty() const { return items_.empty(); }
  std::size_t size() const { return items_.size(); }
  // How many packets are missing before the first queued one (0: it is the next in order).
  std::uint64_t gap() const {
    if (items_.empty() || !have_next_)
      return 0;
    return items_.begin()->first - next_;
  }
  // Takes the first queued packet; the queue must not be empty.
  T pop() {
    auto first = items_.begin();
    next_ = first->first + 1;
    have_next_ = true;
    T item = std::move(first->second);
    items_.erase(first);
    return item;
  }
  // Forgets every packet and the order (after a flush).
  void clear() {
    items_.clear();
    have_next_ = false;
    seqs_.reset();
  }

 private:
  Unwrapper<16> seqs_;
  std::map<std::uint64_t, T> items_;
  bool have_next_ = false;
  std::uint64_t next_ = 0;
};

}  // namespace pmf::pmfrtpmanager
