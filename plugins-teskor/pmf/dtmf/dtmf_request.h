// What the two DTMF sources share: the "dtmf-event" requests that start and stop a key
// ("type" 1, "start", and for a start "number" and "volume"), the queue that hands them from
// the thread that sends them to the streaming thread, and the running time of the clock.
#pragma once

#include <pmf/cxx/lock.h>
#include <pmf/pmf.h>

#include <deque>
#include <optional>

namespace pmf::dtmf {

// Length of the tone buffers and of the steps between telephone-event packets.
inline constexpr PmfClockTime kPacketInterval = 50 * PMF_MSECOND;

struct Request {
  bool start = false;
  int number = 0;  // 0 to kMaxEventNumber, for a start
  int volume = 0;  // 0 to kMaxVolume, for a start
};

// The request |event| carries: nothing when it is no "dtmf-event" of type 1 or a field is
// missing or out of range (a warning is logged for |element| then, except for other events).
std::optional<Request> parse_request(PmfElement *element, PmfEvent *event);

// Requests waiting for the streaming thread. Any thread.
class RequestQueue {
 public:
  RequestQueue() noexcept { g_cond_init(&cond_); }
  ~RequestQueue() { g_cond_clear(&cond_); }
  RequestQueue(const RequestQueue &) = delete;
  RequestQueue &operator=(const RequestQueue &) = delete;

  enum class Pop { kRequest, kEmpty, kUnlocked };
  // The oldest request into |out|; with |wait|, waits for one until unlocked.
  Pop pop(bool wait, Request *out);
  void push(const Request &request);
  // Makes pop return kUnlocked until unlock_stop (the base source's unlock and unlock_stop).
  void unlock();
  void unlock_stop();
  // Drops the requests waiting (when the source stops).
  void clear();

 private:
  // Guards queue_ and unlocked_; cond_ is signalled when either changes.
  Mutex mutex_;
  GCond cond_;
  std::deque<Request> queue_ PMF_GUARDED_BY(mutex_);
  bool unlocked_ PMF_GUARDED_BY(mutex_) = false;
};

// The running time of |element|'s clock now; PMF_CLOCK_TIME_NONE without a clock.
PmfClockTime running_time_now(PmfElement *element);

}  // namespace pmf::dtmf
