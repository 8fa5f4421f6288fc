// Lockable adaptors over GLib mutexes so that std::scoped_lock, std::unique_lock and
// std::lock_guard work with the locks the C structures carry, and annotation macros that
// document which lock guards which field.
#pragma once

#include <glib.h>

// Document that a field may only be touched with |lock| held, or that a function expects the
// caller to hold it (or not to). They expand to nothing: they are for readers.
#define PMF_GUARDED_BY(lock)
#define PMF_REQUIRES(lock)
#define PMF_EXCLUDES(lock)

namespace pmf {

class MutexLockable {
 public:
  explicit MutexLockable(GMutex *mutex) noexcept : mutex_(mutex) {}
  void lock() noexcept { g_mutex_lock(mutex_); }
  bool try_lock() noexcept { return g_mutex_trylock(mutex_); }
  void unlock() noexcept { g_mutex_unlock(mutex_); }

 private:
  GMutex *mutex_;
};

class RecMutexLockable {
 public:
  explicit RecMutexLockable(GRecMutex *mutex) noexcept : mutex_(mutex) {}
  void lock() noexcept { g_rec_mutex_lock(mutex_); }
  bool try_lock() noexcept { return g_rec_mutex_trylock(mutex_); }
  void unlock() noexcept { g_rec_mutex_unlock(mutex_); }

 private:
  GRecMutex *mutex_;
};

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
