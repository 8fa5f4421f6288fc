// What the element and its library adaptors share: the traced element lock.
#pragma once

#include <pmf/cxx/lock.h>

#include "plugins-teskor/ext/mplex/pmfmplex.h"

namespace pmf::mplex {

// Holds the element's tlock for the scope; every lock, unlock, signal and wait is traced in
// the module's category.
class PMF_SCOPED_CAPABILITY MplexLock {
 public:
  explicit MplexLock(PmfMplex *mplex) noexcept PMF_ACQUIRE(CMutex::of(&mplex->tlock))
      : mplex_(mplex) {
    PMF_CAT_LOG_OBJECT(mplex_debug, mplex_, "locking tlock from thread %p", g_thread_self());
    g_mutex_lock(&mplex_->tlock);
    PMF_CAT_LOG_OBJECT(mplex_debug, mplex_, "locked tlock from thread %p", g_thread_self());
  }
  ~MplexLock() PMF_RELEASE() {
    PMF_CAT_LOG_OBJECT(mplex_debug, mplex_, "unlocking tlock from thread %p", g_thread_self());
    g_mutex_unlock(&mplex_->tlock);
  }
  MplexLock(const MplexLock &) = delete;
  MplexLock &operator=(const MplexLock &) = delete;

  // Wakes whoever waits on |mpad|: the library's reader or the pad's streaming thread.
  void signal(PmfMplexPad *mpad) noexcept {
    PMF_CAT_LOG_OBJECT(mplex_debug, mplex_, "signalling from thread %p", g_thread_self());
    g_cond_broadcast(&mpad->cond);
  }
  void signal_all() noexcept {
    for (GSList *l = mplex_->pads; l; l = l->next)
      signal(static_cast<PmfMplexPad *>(l->data));
    PMF_CAT_LOG_OBJECT(mplex_debug, mplex_, "signalling all from thread %p", g_thread_self());
  }
  // Drops the lock until |mpad|'s condition is signalled.
  void wait(PmfMplexPad *mpad) noexcept {
    PMF_CAT_LOG_OBJECT(mplex_debug, mplex_, "thread %p waiting", g_thread_self());
    g_cond_wait(&mpad->cond, &mplex_->tlock);
  }

 private:
  PmfMplex *mplex_;
};

}  // namespace pmf::mplex
