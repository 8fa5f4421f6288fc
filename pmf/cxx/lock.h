// Lockable adaptors over GLib mutexes so that std::scoped_lock, std::unique_lock and
// std::lock_guard work with the locks the C structures carry, and annotation macros that
// document which lock guards which field.
#pragma once

#include <glib.h>
#include <pmf/pmfrecmutex.h>

// Document that a field may only be touched with |lock| held, or that a function expects the
// caller to hold it (or not to). They expand to nothing: they are for readers.
#define PMF_GUARDED_BY(lock)
#define PMF_REQUIRES(lock)
#define PMF_EXCLUDES(lock)

namespace pmf {

// A C lock with its lock, trylock and unlock functions, as a Lockable.
template <typename T, void (*Lock)(T *), gboolean (*TryLock)(T *), void (*Unlock)(T *)>
class Lockable {
 public:
  explicit Lockable(T *mutex) noexcept : mutex_(mutex) {}
  void lock() noexcept { Lock(mutex_); }
  bool try_lock() noexcept { return TryLock(mutex_); }
  void unlock() noexcept { Unlock(mutex_); }

 private:
  T *mutex_;
};

using MutexLockable = Lockable<GMutex, g_mutex_lock, g_mutex_trylock, g_mutex_unlock>;
using RecMutexLockable =
    Lockable<GRecMutex, g_rec_mutex_lock, g_rec_mutex_trylock, g_rec_mutex_unlock>;
// A stream lock (pad or task).
using StreamLockable =
    Lockable<PmfRecMutex, pmf_rec_mutex_lock, pmf_rec_mutex_trylock, pmf_rec_mutex_unlock>;

// Holds a GMutex for the scope: pmf::MutexGuard guard(&priv->lock);
class MutexGuard {
 public:
  explicit MutexGuard(GMutex *mutex) noexcept : mutex_(mutex) { g_mutex_lock(mutex_); }
  MutexGuard(const MutexGuard &) = delete;
  MutexGuard &operator=(const MutexGuard &) = delete;
  ~MutexGuard() { g_mutex_unlock(mutex_); }

 private:
  GMutex *mutex_;
};

}  // namespace pmf
