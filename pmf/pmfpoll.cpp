// Poll sets: descriptors waited on with ppoll(2), and an eventfd as the control channel that
// flushing, restarts and timer wake-ups make readable.

#include <pmf/pmfpoll.h>

#include <pmf/cxx/lock.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <vector>

namespace {

// A wait's answer: the count (or -1) and, for -1, the errno to hand to the caller.
struct WaitResult {
  gint count;
  int error;
};

gint64 monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<gint64>(now.tv_sec) * PMF_SECOND + now.tv_nsec;
}

// When a wait of |timeout| begun now ends; -1 for no limit (also for limits too far away to
// count in 64 bits).
gint64 deadline_after(PmfClockTime timeout) {
  if (!PMF_CLOCK_TIME_IS_VALID(timeout))
    return -1;
  const gint64 now = monotonic_ns();
  if (timeout > static_cast<guint64>(G_MAXINT64 - now))
    return -1;
  return now + static_cast<gint64>(timeout);
}

// The time left until |deadline| for ppoll, or NULL for no limit.
const timespec *time_left(gint64 deadline, timespec *ts) {
  if (deadline < 0)
    return nullptr;
  const gint64 left = MAX(deadline - monotonic_ns(), G_GINT64_CONSTANT(0));
  ts->tv_sec = static_cast<time_t>(left / PMF_SECOND);
  ts->tv_nsec = static_cast<long>(left % PMF_SECOND);
  return ts;
}

}  // namespace

struct _PmfPoll {
  struct Entry {
    int fd;
    short events;
    short revents;
  };

  explicit _PmfPoll(bool is_timer) : timer(is_timer) {}
  _PmfPoll(const _PmfPoll &) = delete;
  _PmfPoll &operator=(const _PmfPoll &) = delete;
  ~_PmfPoll() {
    if (control_fd >= 0)
      close(control_fd);
  }

  // Opens the control channel unless it is open; false with errno set when it cannot be.
  bool open_control() PMF_REQUIRES(lock) {
    if (control_fd < 0)
      control_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return control_fd >= 0;
  }

  bool woken_by_control() const PMF_REQUIRES(lock) {
    return control_fd >= 0 && (controllable || timer);
  }

  // Makes the control channel readable exactly while something asks waiters to wake: the
  // flushing flag, a restart request or a pending control wake-up.
  bool update_control() PMF_REQUIRES(lock) {
    const bool wanted = flushing || restart_requested || control_pending > 0;
    if (control_fd < 0 || wanted == control_raised)
      return true;
    guint64 counter = 1;
    ssize_t done;
    do {
      done = wanted ? write(control_fd, &counter, sizeof counter)
                    : read(control_fd, &counter, sizeof counter);
    } while (done < 0 && errno == EINTR);
    if (done != static_cast<ssize_t>(sizeof counter))
      return false;
    control_raised = wanted;
    return true;
  }

  // The entry of |fd|, looked up by the place it had when added and, when the set changed
  // since, by descriptor; refreshes the place. NULL when the set does not hold it.
  Entry *find(PmfPollFD *fd) PMF_REQUIRES(lock) {
    const auto size = static_cast<gint>(entries.size());
    if (fd->idx < 0 || fd->idx >= size || entries[fd->idx].fd != fd->fd) {
      fd->idx = -1;
      for (gint i = 0; i < size; ++i) {
        if (entries[i].fd == fd->fd) {
          fd->idx = i;
          break;
        }
      }
    }
    return fd->idx < 0 ? nullptr : &entries[fd->idx];
  }

  // Copies what ppoll found back to the entries that are still in the set.
  void store_revents(const std::vector<pollfd> &polled, std::size_t n_entries) PMF_REQUIRES(lock) {
    for (std::size_t i = 0; i < n_entries; ++i) {
      PmfPollFD key{polled[i].fd, static_cast<gint>(i)};
      if (Entry *entry = find(&key))
        entry->revents = polled[i].revents;
    }
  }

  void clear_revents() PMF_REQUIRES(lock) {
    for (Entry &entry : entries)
      entry.revents = 0;
  }

  WaitResult wait(PmfClockTime timeout) {
    pmf::MutexLock guard(&lock);
    if (flushing)
      return {-1, EBUSY};
    if (!timer && waiters > 0) {
      g_warning("%p: another thread is already waiting on this poll set",
                static_cast<void *>(this));
      return {-1, EPERM};
    }
    ++waiters;
    clear_revents();
    const WaitResult result = wait_locked(guard, deadline_after(timeout));
    if (--waiters == 0 && restart_requested) {
      restart_requested = false;
      update_control();
    }
    return result;
  }

  // The wait loop; |guard| holds the lock except while ppoll blocks.
  WaitResult wait_locked(pmf::MutexLock &guard, gint64 deadline) PMF_REQUIRES(lock, guard) {
    std::vector<pollfd> polled;
    for (;;) {
      polled.clear();
      for (const Entry &entry : entries)
        polled.push_back({entry.fd, entry.events, 0});
      const std::size_t n_entries = polled.size();
      const bool with_control = woken_by_control();
      if (with_control)
        polled.push_back({control_fd, POLLIN, 0});

      timespec ts{};
      const timespec *limit = time_left(deadline, &ts);
      guard.unlock();
      gint count = ppoll(polled.data(), polled.size(), limit, nullptr);
      const int error = errno;
      guard.lock();

      if (flushing)
        return {-1, EBUSY};
      if (count < 0) {
        if (error == EINTR)
          continue;
        return {-1, error};
      }
      store_revents(polled, n_entries);
      const bool woken = with_control && (polled.back().revents & POLLIN);
      if (!woken)
        return {count, 0};
      --count;
      if (control_pending > 0)
        return {count + 1, 0};
      if (restart_requested) {
        restart_requested = false;
        update_control();
      }
      if (count > 0)
        return {count, 0};
      // Woken only to look again (a restart, or a wake-up taken back meanwhile).
      clear_revents();
    }
  }

  // Guards every field below and the revents of the entries; a waiter drops it while it
  // blocks in ppoll.
  pmf::Mutex lock;
  std::vector<Entry> entries PMF_GUARDED_BY(lock);
  const bool timer;
  bool controllable PMF_GUARDED_BY(lock) = false;
  bool flushing PMF_GUARDED_BY(lock) = false;
  // A wait in progress must start over with the current entries.
  bool restart_requested PMF_GUARDED_BY(lock) = false;
  // Wake-ups written and not read back yet.
  guint control_pending PMF_GUARDED_BY(lock) = 0;
  gint waiters PMF_GUARDED_BY(lock) = 0;
  // The eventfd, opened for controllable sets and timers; -1 until then.
  int control_fd PMF_GUARDED_BY(lock) = -1;
  // Whether the eventfd is readable now.
  bool control_raised PMF_GUARDED_BY(lock) = false;
};

namespace {

// Runs |op| on the entry of |fd| under the set's lock; FALSE when the set does not hold it.
template <typename Op>
gboolean with_entry(const PmfPoll *set, PmfPollFD *fd, Op &&op) {
  auto *mutable_set = const_cast<PmfPoll *>(set);
  pmf::MutexGuard guard(&mutable_set->lock);
  PmfPoll::Entry *entry = mutable_set->find(fd);
  if (!entry)
    return FALSE;
  return op(*entry);
}

gboolean set_watched(PmfPoll *set, PmfPollFD *fd, short events, gboolean active) {
  return with_entry(set, fd, [&](PmfPoll::Entry &entry) {
    if (active)
      entry.events |= events;
    else
      entry.events &= static_cast<short>(~events);
    return TRUE;
  });
}

gboolean reported(const PmfPoll *set, PmfPollFD *fd, short events) {
  return with_entry(
      set, fd, [&](PmfPoll::Entry &entry) { return (entry.revents & events) != 0 ? TRUE : FALSE; });
}

PmfPoll *new_set(bool timer, bool controllable) {
  auto *set = new PmfPoll(timer);
  pmf::MutexGuard guard(&set->lock);
  set->controllable = controllable;
  if ((timer || controllable) && !set->open_control()) {
    const int error = errno;
    delete set;
    errno = error;
    return nullptr;
  }
  return set;
}

}  // namespace

// The preconditions of the functions about one descriptor of a set.
#define PMF_POLL_RETURN_IF_NO_FD(set, fd)        \
  G_STMT_START {                                 \
    g_return_val_if_fail(set != nullptr, FALSE); \
    g_return_val_if_fail(fd != nullptr, FALSE);  \
  }                                              \
  G_STMT_END

PmfPoll *pmf_poll_new(gboolean controllable) {
  return new_set(false, controllable);
}

PmfPoll *pmf_poll_new_timer(void) {
  return new_set(true, true);
}

void pmf_poll_free(PmfPoll *set) {
  g_return_if_fail(set != nullptr);
  delete set;
}

void pmf_poll_fd_init(PmfPollFD *fd) {
  g_return_if_fail(fd != nullptr);
  fd->fd = -1;
  fd->idx = -1;
}

gboolean pmf_poll_add_fd(PmfPoll *set, PmfPollFD *fd) {
  PMF_POLL_RETURN_IF_NO_FD(set, fd);
  g_return_val_if_fail(fd->fd >= 0, FALSE);
  pmf::MutexGuard guard(&set->lock);
  if (!set->find(fd)) {
    set->entries.push_back({fd->fd, 0, 0});
    fd->idx = static_cast<gint>(set->entries.size()) - 1;
  }
  return TRUE;
}

gboolean pmf_poll_remove_fd(PmfPoll *set, PmfPollFD *fd) {
  PMF_POLL_RETURN_IF_NO_FD(set, fd);
  g_return_val_if_fail(fd->fd >= 0, FALSE);
  pmf::MutexGuard guard(&set->lock);
  if (!set->find(fd))
    return FALSE;
  set->entries.erase(set->entries.begin() + fd->idx);
  fd->idx = -1;
  return TRUE;
}

gboolean pmf_poll_fd_ctl_write(PmfPoll *set, PmfPollFD *fd, gboolean active) {
  PMF_POLL_RETURN_IF_NO_FD(set, fd);
  return set_watched(set, fd, POLLOUT, active);
}

gboolean pmf_poll_fd_ctl_read(PmfPoll *set, PmfPollFD *fd, gboolean active) {
  PMF_POLL_RETURN_IF_NO_FD(set, fd);
  return set_watched(set, fd, POLLIN, active);
}

gboolean pmf_poll_fd_ctl_pri(PmfPoll *set, PmfPollFD *fd, gboolean active) {
  PMF_POLL_RETURN_IF_NO_FD(set, fd);
  return set_watched(set, fd, POLLPRI, active);
}

void pmf_poll_fd_ignored(PmfPoll *set, PmfPollFD *fd) {
  g_return_if_fail(set != nullptr);
  g_return_if_fail(fd != nullptr);
}

gboolean pmf_poll_fd_has_closed(const PmfPoll *set, PmfPollFD *fd) {
  PMF_POLL_RETURN_IF_NO_FD(set, fd);
  return reported(set, fd, POLLHUP);
}

gboolean pmf_poll_fd_has_error(const PmfPoll *set, PmfPollFD *fd) {
  PMF_POLL_RETURN_IF_NO_FD(set, fd);
  return reported(set, fd, POLLERR | POLLNVAL);
}

gboolean pmf_poll_fd_can_read(const PmfPoll *set, PmfPollFD *fd) {
  PMF_POLL_RETURN_IF_NO_FD(set, fd);
  return reported(set, fd, POLLIN);
}

gboolean pmf_poll_fd_can_write(const PmfPoll *set, PmfPollFD *fd) {
  PMF_POLL_RETURN_IF_NO_FD(set, fd);
  return reported(set, fd, POLLOUT);
}

gboolean pmf_poll_fd_has_pri(const PmfPoll *set, PmfPollFD *fd) {
  PMF_POLL_RETURN_IF_NO_FD(set, fd);
  return reported(set, fd, POLLPRI);
}

gint pmf_poll_wait(PmfPoll *set, PmfClockTime timeout) {
  g_return_val_if_fail(set != nullptr, -1);
  const WaitResult result = set->wait(timeout);
  if (result.count < 0)
    errno = result.error;
  return result.count;
}

gboolean pmf_poll_set_controllable(PmfPoll *set, gboolean controllable) {
  g_return_val_if_fail(set != nullptr, FALSE);
  pmf::MutexGuard guard(&set->lock);
  if (controllable && !set->open_control())
    return FALSE;
  set->controllable = controllable;
  return TRUE;
}

void pmf_poll_restart(PmfPoll *set) {
  g_return_if_fail(set != nullptr);
  pmf::MutexGuard guard(&set->lock);
  if (set->waiters > 0 && set->woken_by_control()) {
    set->restart_requested = true;
    set->update_control();
  }
}

void pmf_poll_set_flushing(PmfPoll *set, gboolean flushing) {
  g_return_if_fail(set != nullptr);
  pmf::MutexGuard guard(&set->lock);
  set->flushing = flushing;
  set->update_control();
}

gboolean pmf_poll_write_control(PmfPoll *set) {
  g_return_val_if_fail(set != nullptr, FALSE);
  pmf::MutexGuard guard(&set->lock);
  if (!set->woken_by_control())
    return FALSE;
  ++set->control_pending;
  if (!set->update_control()) {
    --set->control_pending;
    return FALSE;
  }
  return TRUE;
}

gboolean pmf_poll_read_control(PmfPoll *set) {
  g_return_val_if_fail(set != nullptr, FALSE);
  pmf::MutexGuard guard(&set->lock);
  if (!set->woken_by_control() || set->control_pending == 0)
    return FALSE;
  --set->control_pending;
  set->update_control();
  return TRUE;
}
