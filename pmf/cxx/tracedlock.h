// A mutex (a pmf::Mutex, or the GMutex of a C structure) held for a scope with every lock,
// unlock, signal and wait traced at log level in a debug category, as elements whose threads
// hand data over through conditions log them:
//
//   pmf::TracedLock lock(&element->tlock, element_debug, element);
//   while (!element->buffer) lock.wait(&element->cond);
//   lock.signal(&element->cond);
//
// The texts are "locking tlock from thread %p", "locked tlock from thread %p", "unlocking
// tlock from thread %p", "signalling from thread %p" and "thread %p waiting".
#pragma once

#include <pmf/cxx/lock.h>
#include <pmf/pmfinfo.h>

namespace pmf {

class PMF_SCOPED_CAPABILITY TracedLock {
 public:
  // Takes |mutex|; logs in |category| about |object| (may be NULL).
  TracedLock(Mutex *mutex, PmfDebugCategory *category, gpointer object) noexcept PMF_ACQUIRE(mutex)
      : mutex_(mutex->native()), category_(category), object_(object) {
    take();
  }
  // The same for the GMutex of a C structure.
  TracedLock(GMutex *mutex, PmfDebugCategory *category, gpointer object) noexcept
      PMF_ACQUIRE(CMutex::of(mutex))
      : mutex_(mutex), category_(category), object_(object) {
    take();
  }
  ~TracedLock() PMF_RELEASE() {
    PMF_CAT_LOG_OBJECT(category_, object_, "unlocking tlock from thread %p", g_thread_self());
    g_mutex_unlock(mutex_);
  }
  TracedLock(const TracedLock &) = delete;
  TracedLock &operator=(const TracedLock &) = delete;

  // Wakes every thread waiting on |cond|.
  void signal(GCond *cond) noexcept {
    PMF_CAT_LOG_OBJECT(category_, object_, "signalling from thread %p", g_thread_self());
    g_cond_broadcast(cond);
  }
  // Drops the lock until |cond| is signalled.
  void wait(GCond *cond) noexcept {
    PMF_CAT_LOG_OBJECT(category_, object_, "thread %p waiting", g_thread_self());
    g_cond_wait(cond, mutex_);
  }

 private:
  void take() noexcept {
    PMF_CAT_LOG_OBJECT(category_, object_, "locking tlock from thread %p", g_thread_self());
    g_mutex_lock(mutex_);
    PMF_CAT_LOG_OBJECT(category_, object_, "locked tlock from thread %p", g_thread_self());
  }

  GMutex *mutex_;
  PmfDebugCategory *category_;
  gpointer object_;
};

}  // namespace pmf
