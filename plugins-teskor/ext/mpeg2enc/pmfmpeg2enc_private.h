// What the element, its picture reader and its stream writer share: the traced hand-over lock.
#pragma once

#include <pmf/cxx/lock.h>

#include "plugins-teskor/ext/mpeg2enc/pmfmpeg2enc.h"

namespace pmf::mpeg2enc {

// Holds the element's tlock for the scope; every lock, unlock, signal and wait is traced in
// the element's category.
class PMF_SCOPED_CAPABILITY HandOverLock {
 public:
  explicit HandOverLock(PmfMpeg2enc *enc) noexcept PMF_ACQUIRE(CMutex::of(&enc->tlock))
      : enc_(enc) {
    PMF_CAT_LOG_OBJECT(pmf_mpeg2enc_debug, enc_, "locking tlock from thread %p", g_thread_self());
    g_mutex_lock(&enc_->tlock);
    PMF_CAT_LOG_OBJECT(pmf_mpeg2enc_debug, enc_, "locked tlock from thread %p", g_thread_self());
  }
  ~HandOverLock() PMF_RELEASE() {
    PMF_CAT_LOG_OBJECT(pmf_mpeg2enc_debug, enc_, "unlocking tlock from thread %p", g_thread_self());
    g_mutex_unlock(&enc_->tlock);
  }
  HandOverLock(const HandOverLock &) = delete;
  HandOverLock &operator=(const HandOverLock &) = delete;

  void signal() noexcept {
    PMF_CAT_LOG_OBJECT(pmf_mpeg2enc_debug, enc_, "signalling from thread %p", g_thread_self());
    g_cond_broadcast(&enc_->cond);
  }
  // Drops the lock until cond is signalled.
  void wait() noexcept {
    PMF_CAT_LOG_OBJECT(pmf_mpeg2enc_debug, enc_, "thread %p waiting", g_thread_self());
    g_cond_wait(&enc_->cond, &enc_->tlock);
  }

 private:
  PmfMpeg2enc *enc_;
};

}  // namespace pmf::mpeg2enc
