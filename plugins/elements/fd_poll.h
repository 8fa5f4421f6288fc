// One file descriptor watched through a controllable PmfPoll, for the fd elements: a wait
// for the descriptor that a flush or a state change (another thread) can end at once.
#pragma once

#include <pmf/pmf.h>

namespace pmf::elements {

class FdPoll {
 public:
  FdPoll() noexcept;
  ~FdPoll();
  FdPoll(const FdPoll &) = delete;
  FdPoll &operator=(const FdPoll &) = delete;

  // Whether the control channel could be made; the other calls need it, except
  // set_flushing and forget, which then do nothing.
  bool valid() const noexcept { return poll_ != nullptr; }

  // Watches |fd| for reading or for writing instead of the descriptor watched before.
  void watch(int fd, bool for_writing) noexcept;
  // Stops watching.
  void forget() noexcept;

  // Waits until the descriptor is ready: 0, or an errno value (EBUSY while flushing).
  int wait() noexcept;

  // Ends a wait in progress, and makes later ones end at once until turned off. Any thread.
  void set_flushing(bool flushing) noexcept;

 private:
  PmfPoll *poll_;  // has its own lock
  PmfPollFD fd_ = PMF_POLL_FD_INIT;  // the streaming thread's (watch, forget, wait)
};

}  // namespace pmf::elements
