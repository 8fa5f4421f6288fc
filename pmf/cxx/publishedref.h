// PublishedRef: one reference that a streaming thread replaces for every object it handles
// and that other threads read now and then (a sink's "last-buffer"). Replacing it is one
// atomic exchange, with no lock; reading it takes a lock of its own, which only readers use.
#pragma once

#include <pmf/cxx/lock.h>

#include <atomic>

namespace pmf {

template <typename T, auto RefFn, auto UnrefFn>
class PublishedRef {
 public:
  PublishedRef() noexcept = default;
  PublishedRef(const PublishedRef &) = delete;
  PublishedRef &operator=(const PublishedRef &) = delete;
  ~PublishedRef() {
    T *held = slot_.load(std::memory_order_acquire);
    if (held && held != borrowed())
      UnrefFn(held);
  }

  // Holds |ptr| (transfer none, may be NULL) in place of what was held. Any thread.
  void set(T *ptr) noexcept {
    // Nothing changes: the usual case of one buffer rendered again, without a reference.
    if (slot_.load(std::memory_order_relaxed) == ptr)
      return;
    if (ptr)
      RefFn(ptr);
    T *old = slot_.exchange(ptr, std::memory_order_acq_rel);
    // A reader that has the old pointer out drops it when it cannot put it back.
    if (old && old != borrowed())
      UnrefFn(old);
  }

  // Holds |ptr| (transfer full, may be NULL) in place of what was held, with the caller's
  // reference. The holder's reference is then all that keeps |ptr|: for a writer that knows
  // nobody else replaces it while it still uses the object.
  void take(T *ptr) noexcept {
    T *old = slot_.exchange(ptr, std::memory_order_acq_rel);
    // The same object again: the slot had a reference to it already.
    if (old == ptr && ptr)
      UnrefFn(ptr);
    else if (old && old != borrowed())
      UnrefFn(old);
  }

  // What is held, with a reference of the caller's (transfer full), or NULL. Any thread.
  T *get() noexcept {
    MutexGuard guard(&readers_);
    T *held = slot_.exchange(borrowed(), std::memory_order_acq_rel);
    // The slot's reference is the reader's while it is out: |held| cannot go meanwhile.
    if (held)
      RefFn(held);
    T *expected = borrowed();
    // Put back unless set() replaced it meanwhile; the slot's reference then goes.
    if (!slot_.compare_exchange_strong(expected, held, std::memory_order_acq_rel) && held)
      UnrefFn(held);
    return held;
  }

 private:
  // Stands in the slot while a reader has the pointer out; never a real object.
  T *borrowed() const noexcept {
    return reinterpret_cast<T *>(const_cast<char *>(&borrowed_mark_));
  }

  std::atomic<T *> slot_{nullptr};
  // Guards nothing but the slot's borrowed state: one reader at a time has it out.
  Mutex readers_;
  char borrowed_mark_ = 0;
};

}  // namespace pmf
