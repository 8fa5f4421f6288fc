// The recursive mutex of stream locks.

#include <pmf/pmfrecmutex.h>

#include <atomic>

namespace {

// Marks the calling thread: the address differs from thread to thread. In the initial
// thread-local block, reaching it costs no call.
[[gnu::tls_model("initial-exec")]] thread_local char thread_mark;

gpointer self() {
  return &thread_mark;
}

// The owner is read by every thread taking the mutex but only equals the reader's own mark
// when the reader itself stored it, which it always sees: no ordering is needed.
gpointer owner(PmfRecMutex *mutex) {
  return std::atomic_ref<gpointer>(mutex->owner).load(std::memory_order_relaxed);
}

void set_owner(PmfRecMutex *mutex, gpointer thread) {
  std::atomic_ref<gpointer>(mutex->owner).store(thread, std::memory_order_relaxed);
}

// Records that the calling thread took |mutex|'s plain mutex.
void take(PmfRecMutex *mutex) {
  set_owner(mutex, self());
  mutex->depth = 1;
}

}  // namespace

void pmf_rec_mutex_init(PmfRecMutex *mutex) {
  g_mutex_init(&mutex->mutex);
  mutex->owner = nullptr;
  mutex->depth = 0;
}

void pmf_rec_mutex_clear(PmfRecMutex *mutex) {
  g_mutex_clear(&mutex->mutex);
}

void pmf_rec_mutex_lock(PmfRecMutex *mutex) {
  if (owner(mutex) == self()) {
    mutex->depth++;
    return;
  }
  g_mutex_lock(&mutex->mutex);
  take(mutex);
}

gboolean pmf_rec_mutex_trylock(PmfRecMutex *mutex) {
  if (owner(mutex) == self()) {
    mutex->depth++;
    return TRUE;
  }
  if (!g_mutex_trylock(&mutex->mutex))
    return FALSE;
  take(mutex);
  return TRUE;
}

void pmf_rec_mutex_unlock(PmfRecMutex *mutex) {
  if (--mutex->depth > 0)
    return;
  set_owner(mutex, nullptr);
  g_mutex_unlock(&mutex->mutex);
}
