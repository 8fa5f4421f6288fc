// The recursive mutex of stream locks: the C interface, and the waits for a held lock word.

#include <pmf/pmfrecmutex.h>

#include <pmf/pmfrecmutex_private.h>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace pmf::detail {

// Marks the word waited for and sleeps until it is free. A thread that took it this way
// leaves it marked, so that its unlock wakes the next waiter.
void rec_mutex_take_word_contended(PmfRecMutex *mutex) {
  while (
      std::atomic_ref<gint>(mutex->state).exchange(kRecMutexContended, std::memory_order_acquire) !=
      kRecMutexFree)
    syscall(SYS_futex, &mutex->state, FUTEX_WAIT_PRIVATE, kRecMutexContended, nullptr, nullptr, 0);
}

void rec_mutex_wake_waiter(PmfRecMutex *mutex) {
  syscall(SYS_futex, &mutex->state, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

}  // namespace pmf::detail

void pmf_rec_mutex_init(PmfRecMutex *mutex) {
  mutex->state = pmf::detail::kRecMutexFree;
  mutex->owner = nullptr;
  mutex->depth = 0;
}

void pmf_rec_mutex_clear(PmfRecMutex *) {}

// The lock word is the lock: the analysis takes these for what their declarations say.
void pmf_rec_mutex_lock(PmfRecMutex *mutex) PMF_NO_THREAD_SAFETY_ANALYSIS {
  pmf::detail::rec_mutex_lock(mutex);
}

gboolean pmf_rec_mutex_trylock(PmfRecMutex *mutex) PMF_NO_THREAD_SAFETY_ANALYSIS {
  return pmf::detail::rec_mutex_trylock(mutex);
}

void pmf_rec_mutex_unlock(PmfRecMutex *mutex) PMF_NO_THREAD_SAFETY_ANALYSIS {
  pmf::detail::rec_mutex_unlock(mutex);
}
