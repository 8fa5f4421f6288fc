// "dtmf-event" requests and their queue.
#include "plugins-teskor/pmf/dtmf/dtmf_request.h"

#include "plugins-teskor/pmf/dtmf/dtmf_tone.h"

#include <pmf/cxx/ref.h>

namespace pmf::dtmf {

namespace {

// RFC 4733 events: the only type the sources make.
constexpr int kEventTypeTelephoneEvent = 1;

}  // namespace

// Gives up at the first field that is missing or wrong, and only reads the event, so the reference
// stays with the caller.
std::optional<Request> parse_request(PmfElement *element, PmfEvent *event) {
  const PmfStructure *s = pmf_event_get_structure(event);
  if (!s || !pmf_structure_has_name(s, "dtmf-event"))
    return std::nullopt;
  int type = 0;
  gboolean start = FALSE;
  if (!pmf_structure_get_int(s, "type", &type) || type != kEventTypeTelephoneEvent ||
      !pmf_structure_get_boolean(s, "start", &start)) {
    PMF_WARNING_OBJECT(element, "dtmf-event without \"type\" 1 and \"start\": ignored");
    return std::nullopt;
  }
  Request request;
  request.start = start;
  // A stop needs no key, so it returns before "number" and "volume" are looked at and leaves both
  // at 0.
  if (!start)
    return request;
  // The bound is inclusive: 15 ("D") is accepted, while 16 is refused with a warning.
  if (!pmf_structure_get_int(s, "number", &request.number) || request.number < 0 ||
      request.number > kMaxEventNumber) {
    PMF_WARNING_OBJECT(element, "dtmf-event start without a \"number\" from 0 to %d: ignored",
                       kMaxEventNumber);
    return std::nullopt;
  }
  if (!pmf_structure_get_int(s, "volume", &request.volume) || request.volume < 0 ||
      request.volume > kMaxVolume) {
    PMF_WARNING_OBJECT(element, "dtmf-event start without a \"volume\" from 0 to %d: ignored",
                       kMaxVolume);
    return std::nullopt;
  }
  return request;
}

// The unlocked state is tested before the queue, so while unlocked even a waiting request stays
// queued, and it can be popped after unlock_stop.
RequestQueue::Pop RequestQueue::pop(bool wait, Request *out) {
  MutexGuard guard(&mutex_);
  // The condition is tested again after each wake-up, because a condition variable may wake
  // without a signal.
  while (!unlocked_ && queue_.empty() && wait)
    g_cond_wait(&cond_, mutex_.native());
  if (unlocked_)
    return Pop::kUnlocked;
  if (queue_.empty())
    return Pop::kEmpty;
  *out = queue_.front();
  queue_.pop_front();
  return Pop::kRequest;
}

void RequestQueue::push(const Request &request) {
  MutexGuard guard(&mutex_);
  queue_.push_back(request);
  g_cond_signal(&cond_);
}

void RequestQueue::unlock() {
  MutexGuard guard(&mutex_);
  unlocked_ = true;
  g_cond_signal(&cond_);
}

// Leaves the queue alone: requests pushed while unlocked are still there for the next pop.
void RequestQueue::unlock_stop() {
  MutexGuard guard(&mutex_);
  unlocked_ = false;
}

void RequestQueue::clear() {
  MutexGuard guard(&mutex_);
  queue_.clear();
}

// The adopted clock reference is released on return. Running time is clock time less base time: a
// clock at 12 s with a base of 10 s gives 2 s.
PmfClockTime running_time_now(PmfElement *element) {
  ObjectRef<PmfClock> clock(kAdopt, pmf_element_get_clock(element));
  if (!clock)
    return PMF_CLOCK_TIME_NONE;
  const PmfClockTime now = pmf_clock_get_time(clock.get());
  const PmfClockTime base = pmf_element_get_base_time(element);
  // The times are unsigned, so a clock still before the base time gives 0 instead of wrapping to a
  // huge value.
  return now > base ? now - base : 0;
}

}  // namespace pmf::dtmf
