// References to one caps counted in advance, for an element that gives the same caps to every
// buffer it makes, as a parser to its frames: one atomic addition counts the references of the
// next buffers, and each buffer then takes one without an atomic increment of its own (a
// locked instruction per frame holds up the processor's memory accesses around it). The
// references not given out yet go back when the caps change or the reserve goes.
#pragma once

#include <pmf/pmfbuffer.h>
#include <pmf/pmfcaps.h>

#include <utility>

namespace pmf::detail {

class CapsReserve {
 public:
  CapsReserve() = default;
  CapsReserve(const CapsReserve &) = delete;
  CapsReserve &operator=(const CapsReserve &) = delete;
  ~CapsReserve() { reset(nullptr); }

  // Gives |caps| to the buffers from now on (NULL: none); the caller keeps its reference.
  void reset(PmfCaps *caps) {
    if (caps_) {
      // Our own reference keeps the caps alive while the counted ones go back.
      if (counted_ > 0)
        g_atomic_int_add(&caps_->refcount, -counted_);
      pmf_caps_unref(caps_);
    }
    caps_ = caps ? pmf_caps_ref(caps) : nullptr;
    counted_ = 0;
  }

  // Sets the caps on |buffer|, which the caller alone holds (a buffer it has just made).
  void set_on(PmfBuffer *buffer) {
    if (G_UNLIKELY(!caps_ || PMF_MINI_OBJECT_REFCOUNT_VALUE(buffer) != 1)) {
      pmf_buffer_set_caps(buffer, caps_);
      return;
    }
    if (G_UNLIKELY(counted_ == 0)) {
      g_atomic_int_add(&caps_->refcount, kBatch);
      counted_ = kBatch;
    }
    --counted_;
    if (PmfCaps *old = std::exchange(buffer->caps, caps_))
      pmf_caps_unref(old);
  }

 private:
  static constexpr gint kBatch = 256;
  PmfCaps *caps_ = nullptr;
  gint counted_ = 0;  // references counted on |caps_| and not given to a buffer yet
};

}  // namespace pmf::detail
