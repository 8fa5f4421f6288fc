// Locks the compiler can check: clang's thread-safety analysis (-Wthread-safety) sees which
// lock guards which field and which function expects which lock held, and warns where code
// breaks the contract. Under g++ the annotations expand to nothing and still document.
//
//   pmf::Mutex lock;                           a mutex the C++ side owns (StaticMutex for
//                                              a global)
//   int count PMF_GUARDED_BY(lock);            touched only with |lock| held
//   void drop_locked() PMF_REQUIRES(lock);     the caller holds |lock|
//   void post() PMF_EXCLUDES(lock);            the caller must not hold it
//   pmf::MutexGuard guard(&lock);              holds it for the scope
//   pmf::MutexLock lock(&mutex);               the same, and may drop and take it again
//
// A lock inside a C structure is named through an accessor: pmf::object_lock(object) is the
// object lock of |object| (what PMF_OBJECT_GET_LOCK returns); MutexGuard takes it, and
// functions state it in PMF_REQUIRES(pmf::object_lock(object)). The analysis cannot reach the
// owner from a C++ private part, so the fields of a private part that the owner's object lock
// guards live in a pmf::ObjectLocked part, which hands them out only with that lock held:
// priv->locked.get(element).silent (pmf::OwnerLocked for another lock of the owner). A stream
// lock (PmfRecMutex, what PMF_PAD_GET_STREAM_LOCK gives) is a lock for the analysis too:
// PMF_REQUIRES(PMF_PAD_GET_STREAM_LOCK(pad)), pmf::StreamGuard guard(PMF_PAD_GET_STREAM_LOCK(pad)).
//
// The Lockable adaptors make the GLib locks of C structures usable with std::scoped_lock,
// std::unique_lock and std::lock_guard (which the analysis does not follow).
#pragma once

#include <glib.h>
#include <pmf/pmfobject.h>
#include <pmf/pmfrecmutex.h>

#include <pmf/pmflockannotations.h>

#include <utility>

// A field of a C++ private part guarded by a lock that the part cannot name, such as the
// stream lock of a pad that the pad core takes before it calls the element (|accessor| says
// which): documentation only, checked by reading.
#define PMF_GUARDED_BY_OWNER(accessor)

namespace pmf {

// A GLib mutex that the C++ side owns, known to the analysis. Initialised and cleared with its
// owner; native() gives the GMutex for condition waits.
class PMF_CAPABILITY("mutex") Mutex {
 public:
  Mutex() noexcept { g_mutex_init(&mutex_); }
  ~Mutex() { g_mutex_clear(&mutex_); }
  Mutex(const Mutex &) = delete;
  Mutex &operator=(const Mutex &) = delete;

  void lock() noexcept PMF_ACQUIRE() { g_mutex_lock(&mutex_); }
  bool try_lock() noexcept PMF_TRY_ACQUIRE(true) { return g_mutex_trylock(&mutex_); }
  void unlock() noexcept PMF_RELEASE() { g_mutex_unlock(&mutex_); }
  GMutex *native() noexcept { return &mutex_; }

 private:
  GMutex mutex_;
};

// A mutex with static storage (a global or a function's static): GLib needs no set-up for
// those, so it is ready before any constructor runs and is never cleared.
class PMF_CAPABILITY("mutex") StaticMutex {
 public:
  constexpr StaticMutex() noexcept = default;
  StaticMutex(const StaticMutex &) = delete;
  StaticMutex &operator=(const StaticMutex &) = delete;

  void lock() noexcept PMF_ACQUIRE() { g_mutex_lock(&mutex_); }
  void unlock() noexcept PMF_RELEASE() { g_mutex_unlock(&mutex_); }
  GMutex *native() noexcept { return &mutex_; }

 private:
  GMutex mutex_{};
};

// A readers-writer lock with static storage (needs no set-up either).
class PMF_CAPABILITY("mutex") StaticRWLock {
 public:
  constexpr StaticRWLock() noexcept = default;
  StaticRWLock(const StaticRWLock &) = delete;
  StaticRWLock &operator=(const StaticRWLock &) = delete;

  void writer_lock() noexcept PMF_ACQUIRE() { g_rw_lock_writer_lock(&lock_); }
  void writer_unlock() noexcept PMF_RELEASE() { g_rw_lock_writer_unlock(&lock_); }
  void reader_lock() noexcept PMF_ACQUIRE_SHARED() { g_rw_lock_reader_lock(&lock_); }
  void reader_unlock() noexcept PMF_RELEASE_SHARED() { g_rw_lock_reader_unlock(&lock_); }

 private:
  GRWLock lock_{};
};

// The lock of a C structure as the analysis names it: a handle on the GMutex, never an object
// of its own (see object_lock).
class PMF_CAPABILITY("mutex") CMutex final {
 public:
  CMutex() = delete;
  static CMutex *of(GMutex *mutex) noexcept { return reinterpret_cast<CMutex *>(mutex); }
  GMutex *native() noexcept { return reinterpret_cast<GMutex *>(this); }

  // For code that drops the lock and takes it again: pmf::object_lock(pad)->unlock();
  void lock() noexcept PMF_ACQUIRE() { g_mutex_lock(native()); }
  void unlock() noexcept PMF_RELEASE() { g_mutex_unlock(native()); }
};

// The object lock of |object| (a PmfObject).
inline CMutex *object_lock(gconstpointer object) noexcept {
  return CMutex::of(PMF_OBJECT_GET_LOCK(object));
}

// The fields of a C++ private part that the object lock of the instance owning the part
// guards, reached only through get(owner) with pmf::object_lock(owner) held, which the
// analysis checks. unshared() gives them where no other thread can see the owner yet or any
// more (instance init, finalize).
template <typename Fields>
class ObjectLocked {
 public:
  template <typename... Args>
  explicit ObjectLocked(Args &&...args) : fields_(std::forward<Args>(args)...) {}
  ObjectLocked(const ObjectLocked &) = delete;
  ObjectLocked &operator=(const ObjectLocked &) = delete;

  Fields &get(gconstpointer owner) PMF_REQUIRES(object_lock(owner)) {
    (void)owner;
    return fields_;
  }
  const Fields &get(gconstpointer owner) const PMF_REQUIRES(object_lock(owner)) {
    (void)owner;
    return fields_;
  }
  Fields &unshared() { return fields_; }

 private:
  Fields fields_;
};

// The same for fields guarded by another lock of the owner's C structure, which
// LockOf::of(owner) names (a CMutex *); code takes that lock through LockOf::of too:
//   struct LiveLock { static pmf::CMutex *of(gconstpointer src); };
//   pmf::OwnerLocked<Live, LiveLock> live;  ...  pmf::MutexGuard guard(LiveLock::of(src));
template <typename Fields, typename LockOf>
class OwnerLocked {
 public:
  template <typename... Args>
  explicit OwnerLocked(Args &&...args) : fields_(std::forward<Args>(args)...) {}
  OwnerLocked(const OwnerLocked &) = delete;
  OwnerLocked &operator=(const OwnerLocked &) = delete;

  Fields &get(gconstpointer owner) PMF_REQUIRES(LockOf::of(owner)) {
    (void)owner;
    return fields_;
  }
  Fields &unshared() { return fields_; }

 private:
  Fields fields_;
};

// A C lock with its lock, trylock and unlock functions, as a Lockable.
template <typename T, void (*Lock)(T *), gboolean (*TryLock)(T *), void (*Unlock)(T *)>
class PMF_CAPABILITY("mutex") Lockable {
 public:
  // The analysis knows the adaptor, not the C lock it forwards to (a stream lock's functions
  // name the stream lock itself).
  explicit Lockable(T *mutex) noexcept : mutex_(mutex) {}
  void lock() noexcept PMF_ACQUIRE() PMF_NO_THREAD_SAFETY_ANALYSIS { Lock(mutex_); }
  bool try_lock() noexcept PMF_TRY_ACQUIRE(true) PMF_NO_THREAD_SAFETY_ANALYSIS {
    return TryLock(mutex_);
  }
  void unlock() noexcept PMF_RELEASE() PMF_NO_THREAD_SAFETY_ANALYSIS { Unlock(mutex_); }

 private:
  T *mutex_;
};

using MutexLockable = Lockable<GMutex, g_mutex_lock, g_mutex_trylock, g_mutex_unlock>;
using RecMutexLockable =
    Lockable<GRecMutex, g_rec_mutex_lock, g_rec_mutex_trylock, g_rec_mutex_unlock>;
// A stream lock (pad or task).
using StreamLockable =
    Lockable<PmfRecMutex, pmf_rec_mutex_lock, pmf_rec_mutex_trylock, pmf_rec_mutex_unlock>;

// Holds a mutex for the scope: pmf::MutexGuard guard(&priv->lock);
class PMF_SCOPED_CAPABILITY MutexGuard {
 public:
  explicit MutexGuard(Mutex *mutex) noexcept PMF_ACQUIRE(mutex) : mutex_(mutex->native()) {
    g_mutex_lock(mutex_);
  }
  explicit MutexGuard(StaticMutex *mutex) noexcept PMF_ACQUIRE(mutex) : mutex_(mutex->native()) {
    g_mutex_lock(mutex_);
  }
  explicit MutexGuard(CMutex *mutex) noexcept PMF_ACQUIRE(mutex) : mutex_(mutex->native()) {
    g_mutex_lock(mutex_);
  }
  // A GMutex of a C structure, known to the analysis as pmf::CMutex::of(mutex).
  explicit MutexGuard(GMutex *mutex) noexcept PMF_ACQUIRE(CMutex::of(mutex)) : mutex_(mutex) {
    g_mutex_lock(mutex_);
  }
  MutexGuard(const MutexGuard &) = delete;
  MutexGuard &operator=(const MutexGuard &) = delete;
  ~MutexGuard() PMF_RELEASE() { g_mutex_unlock(mutex_); }

 private:
  GMutex *mutex_;
};

// Holds a stream lock for the scope: pmf::StreamGuard guard(PMF_PAD_GET_STREAM_LOCK(pad));
class PMF_SCOPED_CAPABILITY StreamGuard {
 public:
  explicit StreamGuard(PmfRecMutex *mutex) noexcept PMF_ACQUIRE(mutex) : mutex_(mutex) {
    pmf_rec_mutex_lock(mutex_);
  }
  StreamGuard(const StreamGuard &) = delete;
  StreamGuard &operator=(const StreamGuard &) = delete;
  ~StreamGuard() PMF_RELEASE() { pmf_rec_mutex_unlock(mutex_); }

 private:
  PmfRecMutex *mutex_;
};

// Holds a mutex from construction on, and may drop it and take it again (for waits and calls
// out), like std::unique_lock; released at the end of the scope if held. A function that
// receives it from its caller, with the lock held, says PMF_REQUIRES(mutex, lock): it may then
// unlock and lock it again, as long as it returns with the lock held.
class PMF_SCOPED_CAPABILITY PMF_CAPABILITY("mutex") MutexLock {
 public:
  explicit MutexLock(Mutex *mutex) noexcept PMF_ACQUIRE(mutex) : mutex_(mutex->native()) {
    g_mutex_lock(mutex_);
  }
  MutexLock(const MutexLock &) = delete;
  MutexLock &operator=(const MutexLock &) = delete;
  ~MutexLock() PMF_RELEASE() {
    if (owns_)
      g_mutex_unlock(mutex_);
  }

  void lock() noexcept PMF_ACQUIRE() {
    g_mutex_lock(mutex_);
    owns_ = true;
  }
  void unlock() noexcept PMF_RELEASE() {
    owns_ = false;
    g_mutex_unlock(mutex_);
  }
  bool owns_lock() const noexcept { return owns_; }
  // For condition waits: g_cond_wait(&cond, lock.native()).
  GMutex *native() noexcept { return mutex_; }

 private:
  GMutex *mutex_;
  bool owns_ = true;
};

}  // namespace pmf
