// The descriptor of fdsrc and fdsink.

#include "plugins/elements/fd_stream.h"

#include <pmf/cxx/lock.h>

#include <cerrno>

namespace pmf::elements {

// Members are initialised in the order they are declared, so errno is read right after
// pmf_poll_new; poll_ must stay declared before poll_errno_. The value means something only when
// poll_ is NULL.
FdStream::FdStream(int default_fd) noexcept
    : setting_(default_fd), poll_(pmf_poll_new(TRUE)), poll_errno_(errno) {}

FdStream::~FdStream() {
  if (poll_)
    pmf_poll_free(poll_);
}

void FdStream::install_property(GObjectClass *klass, guint prop_id, int default_fd,
                                const gchar *blurb) {
  g_object_class_install_property(
      klass, prop_id,
      g_param_spec_int("fd", "fd", blurb, 0, G_MAXINT, default_fd,
                       static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
}

void FdStream::set_property(PmfElement *element, const GValue *value) noexcept {
  MutexGuard guard(pmf::object_lock(element));
  setting_ = g_value_get_int(value);
}

void FdStream::get_property(PmfElement *element, GValue *value) const noexcept {
  MutexGuard guard(pmf::object_lock(element));
  g_value_set_int(value, setting_);
}

int FdStream::start(PmfElement *element, bool for_writing, struct stat *st) noexcept {
  int fd;
  {
    // The lock covers just the copy; a later change of the property does not touch the descriptor
    // in use.
    MutexGuard guard(pmf::object_lock(element));
    fd = setting_;
  }
  if (!poll_)
    return poll_errno_;
  // Besides filling st, this finds a descriptor that is not open (EBADF). It comes before stop, so
  // a failure leaves an earlier watch in place.
  if (fstat(fd, st) < 0)
    return errno;
  // Drops any earlier watch before fd_ is reused, so start may follow start.
  stop();
  fd_.fd = fd;
  pmf_poll_add_fd(poll_, &fd_);
  if (for_writing)
    pmf_poll_fd_ctl_write(poll_, &fd_, TRUE);
  else
    pmf_poll_fd_ctl_read(poll_, &fd_, TRUE);
  return 0;
}

void FdStream::stop() noexcept {
  if (poll_ && fd_.fd >= 0)
    pmf_poll_remove_fd(poll_, &fd_);
  // Makes fd() return -1 and a repeated stop harmless.
  pmf_poll_fd_init(&fd_);
}

int FdStream::wait() noexcept {
  for (;;) {
    if (pmf_poll_wait(poll_, PMF_CLOCK_TIME_NONE) >= 0)
      return 0;
    if (errno != EINTR && errno != EAGAIN)
      return errno;
  }
}

void FdStream::set_flushing(bool flushing) noexcept {
  if (poll_)
    pmf_poll_set_flushing(poll_, flushing);
}

}  // namespace pmf::elements
