// The stream lock's own operations, inline for the data flow that takes a pad's stream lock
// for every buffer; pmf_rec_mutex_lock and the others are these behind the C interface.
#pragma once

#include <pmf/pmfrecmutex.h>

#include <atomic>

namespace pmf::detail {

enum RecMutexState : gint { kRecMutexFree = 0, kRecMutexHeld = 1, kRecMutexContended = 2 };

// Marks the calling thread: the address differs from thread to thread. In the initial
// thread-local block, reaching it costs no call.
[[gnu::tls_model("initial-exec")]] inline thread_local char rec_mutex_thread_mark;

inline gpointer rec_mutex_self() {
  return &rec_mutex_thread_mark;
}

// The owner is read by every thread taking the mutex but only equals the reader's own mark
// when the reader itself stored it, which it always sees: no ordering is needed.
inline gpointer rec_mutex_owner(PmfRecMutex *mutex) {
  return std::atomic_ref<gpointer>(mutex->owner).load(std::memory_order_relaxed);
}

inline void rec_mutex_set_owner(PmfRecMutex *mutex, gpointer thread) {
  std::atomic_ref<gpointer>(mutex->owner).store(thread, std::memory_order_relaxed);
}

inline bool rec_mutex_try_take_word(PmfRecMutex *mutex) {
  gint expected = kRecMutexFree;
  return std::atomic_ref<gint>(mutex->state)
      .compare_exchange_strong(expected, kRecMutexHeld, std::memory_order_acquire,
                               std::memory_order_relaxed);
}

// Another thread holds the lock word: waits until it is the caller's.
void rec_mutex_take_word_contended(PmfRecMutex *mutex);
// Wakes a thread waiting for the lock word, which the caller just gave back.
void rec_mutex_wake_waiter(PmfRecMutex *mutex);

// Records that the calling thread took |mutex|'s lock word.
inline void rec_mutex_take(PmfRecMutex *mutex) {
  rec_mutex_set_owner(mutex, rec_mutex_self());
  mutex->depth = 1;
}

// The lock word first: a stream lock is mostly taken free, by a thread that does not hold it
// yet (a buffer reaching the next element). Only when the word is taken does the owner tell
// a recursive take from a contended one.
// The lock itself: the analysis cannot follow the lock word, so these say what they do.
inline void rec_mutex_lock(PmfRecMutex *mutex) PMF_ACQUIRE(mutex) PMF_NO_THREAD_SAFETY_ANALYSIS {
  if (G_LIKELY(rec_mutex_try_take_word(mutex))) {
    rec_mutex_take(mutex);
    return;
  }
  if (rec_mutex_owner(mutex) == rec_mutex_self()) {
    mutex->depth++;
    return;
  }
  rec_mutex_take_word_contended(mutex);
  rec_mutex_take(mutex);
}

inline bool rec_mutex_trylock(PmfRecMutex *mutex)
    PMF_TRY_ACQUIRE(true, mutex) PMF_NO_THREAD_SAFETY_ANALYSIS {
  if (rec_mutex_owner(mutex) == rec_mutex_self()) {
    mutex->depth++;
    return true;
  }
  if (!rec_mutex_try_take_word(mutex))
    return false;
  rec_mutex_take(mutex);
  return true;
}

inline void rec_mutex_unlock(PmfRecMutex *mutex) PMF_RELEASE(mutex) PMF_NO_THREAD_SAFETY_ANALYSIS {
  if (--mutex->depth > 0)
    return;
  rec_mutex_set_owner(mutex, nullptr);
  if (std::atomic_ref<gint>(mutex->state).exchange(kRecMutexFree, std::memory_order_release) ==
      kRecMutexContended)
    rec_mutex_wake_waiter(mutex);
}

// Holds a stream lock for the scope.
class RecMutexHold {
 public:
  explicit RecMutexHold(PmfRecMutex *mutex) noexcept : mutex_(mutex) { rec_mutex_lock(mutex); }
  RecMutexHold(const RecMutexHold &) = delete;
  RecMutexHold &operator=(const RecMutexHold &) = delete;
  ~RecMutexHold() { rec_mutex_unlock(mutex_); }

 private:
  PmfRecMutex *mutex_;
};

}  // namespace pmf::detail
