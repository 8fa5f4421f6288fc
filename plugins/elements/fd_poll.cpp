// Waiting for one descriptor of the fd elements.

#include "plugins/elements/fd_poll.h"

#include <cerrno>

namespace pmf::elements {

FdPoll::FdPoll() noexcept : poll_(pmf_poll_new(TRUE)) {}

FdPoll::~FdPoll() {
  if (poll_)
    pmf_poll_free(poll_);
}

void FdPoll::watch(int fd, bool for_writing) noexcept {
  // There is only one fd_, so the old descriptor has to leave the poll set before its entry is
  // overwritten.
  forget();
  fd_.fd = fd;
  pmf_poll_add_fd(poll_, &fd_);
  if (for_writing)
    pmf_poll_fd_ctl_write(poll_, &fd_, TRUE);
  else
    pmf_poll_fd_ctl_read(poll_, &fd_, TRUE);
}

void FdPoll::forget() noexcept {
  if (poll_ && fd_.fd >= 0)
    pmf_poll_remove_fd(poll_, &fd_);
  // Resets the entry so that a second forget finds no descriptor to remove.
  pmf_poll_fd_init(&fd_);
}

int FdPoll::wait() noexcept {
  for (;;) {
    // There is no timeout; interrupted waits start again, and other errors, such as the EBUSY of a
    // flush, go to the caller.
    if (pmf_poll_wait(poll_, PMF_CLOCK_TIME_NONE) >= 0)
      return 0;
    if (errno != EINTR && errno != EAGAIN)
      return errno;
  }
}

void FdPoll::set_flushing(bool flushing) noexcept {
  if (poll_)
    pmf_poll_set_flushing(poll_, flushing);
}

}  // namespace pmf::elements
