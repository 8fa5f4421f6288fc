// GLib's locks and hand-overs made visible to ThreadSanitizer; linked into every program of the
// ThreadSanitizer build (PMF_TSAN) and nowhere else.
//
// GLib builds GMutex, GRecMutex, GRWLock and GCond on futexes, which ThreadSanitizer does not
// see: every field guarded by one of them would be reported as raced. The program defines
// those functions itself, on pthread primitives that ThreadSanitizer intercepts; the dynamic
// linker binds the calls of every library and module to the program's definitions first.
// Calls that GLib makes to itself stay inside GLib (it binds them at link time), so a lock
// GLib uses only internally keeps GLib's own implementation, and the two never meet on one
// lock.
//
// Hand-overs that happen inside GLib (a thread pool's queue, one-time initialisation, the last
// reference of an object) are annotated here: the handing thread releases, the receiving
// thread acquires, on the address of what is handed over.
//
// Each lock keeps a pointer to its pthread primitive in its first word, made on first use
// (statically allocated locks are all zero, and may be used without an init call).

#include <glib-object.h>

#include <dlfcn.h>
#include <pthread.h>
#include <time.h>

#include <cerrno>
#include <cstdlib>

extern "C" {
void __tsan_acquire(void *addr);
void __tsan_release(void *addr);
void AnnotateIgnoreReadsBegin(const char *file, int line);
void AnnotateIgnoreReadsEnd(const char *file, int line);
void AnnotateIgnoreWritesBegin(const char *file, int line);
void AnnotateIgnoreWritesEnd(const char *file, int line);
}

namespace {

[[noreturn]] void fail(const char *what, int error) {
  g_error("%s: %s", what, g_strerror(error));
  std::abort();
}

void check(const char *what, int error) {
  if (error != 0)
    fail(what, error);
}

// The primitive |slot| points to, made by |make| on first use; a thread that loses the race
// to make it frees its own with |destroy|.
template <typename T>
T *primitive(gpointer *slot, void (*make)(T *), void (*destroy)(T *)) {
  auto *existing = static_cast<T *>(__atomic_load_n(slot, __ATOMIC_ACQUIRE));
  if (existing)
    return existing;
  auto *made = static_cast<T *>(g_malloc(sizeof(T)));
  make(made);
  gpointer expected = nullptr;
  if (__atomic_compare_exchange_n(slot, &expected, made, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
    return made;
  destroy(made);
  g_free(made);
  return static_cast<T *>(expected);
}

template <typename T>
void release_primitive(gpointer *slot, void (*destroy)(T *)) {
  auto *existing = static_cast<T *>(__atomic_exchange_n(slot, nullptr, __ATOMIC_ACQ_REL));
  if (!existing)
    return;
  destroy(existing);
  g_free(existing);
}

void make_mutex(pthread_mutex_t *mutex) {
  check("pthread_mutex_init", pthread_mutex_init(mutex, nullptr));
}

void make_rec_mutex(pthread_mutex_t *mutex) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  check("pthread_mutex_init", pthread_mutex_init(mutex, &attr));
  pthread_mutexattr_destroy(&attr);
}

void destroy_mutex(pthread_mutex_t *mutex) {
  pthread_mutex_destroy(mutex);
}

void make_rw_lock(pthread_rwlock_t *lock) {
  check("pthread_rwlock_init", pthread_rwlock_init(lock, nullptr));
}

void destroy_rw_lock(pthread_rwlock_t *lock) {
  pthread_rwlock_destroy(lock);
}

// GLib's timed waits count in the monotonic clock (g_get_monotonic_time).
void make_cond(pthread_cond_t *cond) {
  pthread_condattr_t attr;
  pthread_condattr_init(&attr);
  pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  check("pthread_cond_init", pthread_cond_init(cond, &attr));
  pthread_condattr_destroy(&attr);
}

void destroy_cond(pthread_cond_t *cond) {
  pthread_cond_destroy(cond);
}

pthread_mutex_t *mutex_of(GMutex *mutex) {
  return primitive(&mutex->p, make_mutex, destroy_mutex);
}

pthread_mutex_t *rec_mutex_of(GRecMutex *mutex) {
  return primitive(&mutex->p, make_rec_mutex, destroy_mutex);
}

pthread_rwlock_t *rw_lock_of(GRWLock *lock) {
  return primitive(&lock->p, make_rw_lock, destroy_rw_lock);
}

pthread_cond_t *cond_of(GCond *cond) {
  return primitive(&cond->p, make_cond, destroy_cond);
}

// GLib's own definition of |name|, the next one after the program's.
template <typename F>
F real(const char *name) {
  void *symbol = dlsym(RTLD_NEXT, name);
  if (!symbol)
    g_error("no definition of %s after the program's", name);
  return reinterpret_cast<F>(symbol);
}

// A thread pool's function with its user data, so that the worker can acquire what the
// pushing thread released before it runs the function.
struct PoolFunction {
  GFunc func;
  gpointer user_data;
};

void run_pool_function(gpointer data, gpointer user_data) {
  auto *pool_function = static_cast<PoolFunction *>(user_data);
  __tsan_acquire(data);
  pool_function->func(data, pool_function->user_data);
}

// GLib's g_thread_pool_push, with the pushing thread's memory accesses unrecorded: the queue's
// list node GLib allocates here is freed by the worker that pops it, under GLib's internal lock
// that ThreadSanitizer cannot see. Unrecorded, the node has no earlier access to race with.
// What the pool hands over of ours is annotated apart (run_pool_function).
gboolean push_in_glib(GThreadPool *pool, gpointer data, GError **error) {
  static auto push = real<gboolean (*)(GThreadPool *, gpointer, GError **)>("g_thread_pool_push");
  AnnotateIgnoreReadsBegin(__FILE__, __LINE__);
  AnnotateIgnoreWritesBegin(__FILE__, __LINE__);
  const gboolean pushed = push(pool, data, error);
  AnnotateIgnoreWritesEnd(__FILE__, __LINE__);
  AnnotateIgnoreReadsEnd(__FILE__, __LINE__);
  return pushed;
}

// Quark and interned-string calls, one at a time (see g_quark_from_string below).
pthread_mutex_t quark_lock = PTHREAD_MUTEX_INITIALIZER;

template <typename R, typename A>
R locked_quark_call(R (*call)(A), A argument) {
  pthread_mutex_lock(&quark_lock);
  R result = call(argument);
  pthread_mutex_unlock(&quark_lock);
  return result;
}

}  // namespace

extern "C" {

// GMutex.

void g_mutex_init(GMutex *mutex) {
  mutex->p = nullptr;
}

void g_mutex_clear(GMutex *mutex) {
  release_primitive(&mutex->p, destroy_mutex);
}

void g_mutex_lock(GMutex *mutex) {
  check("pthread_mutex_lock", pthread_mutex_lock(mutex_of(mutex)));
}

gboolean g_mutex_trylock(GMutex *mutex) {
  int error = pthread_mutex_trylock(mutex_of(mutex));
  if (error == EBUSY)
    return FALSE;
  check("pthread_mutex_trylock", error);
  return TRUE;
}

void g_mutex_unlock(GMutex *mutex) {
  check("pthread_mutex_unlock", pthread_mutex_unlock(mutex_of(mutex)));
}

// GRecMutex.

void g_rec_mutex_init(GRecMutex *mutex) {
  mutex->p = nullptr;
}

void g_rec_mutex_clear(GRecMutex *mutex) {
  release_primitive(&mutex->p, destroy_mutex);
}

void g_rec_mutex_lock(GRecMutex *mutex) {
  check("pthread_mutex_lock", pthread_mutex_lock(rec_mutex_of(mutex)));
}

gboolean g_rec_mutex_trylock(GRecMutex *mutex) {
  int error = pthread_mutex_trylock(rec_mutex_of(mutex));
  if (error == EBUSY)
    return FALSE;
  check("pthread_mutex_trylock", error);
  return TRUE;
}

void g_rec_mutex_unlock(GRecMutex *mutex) {
  check("pthread_mutex_unlock", pthread_mutex_unlock(rec_mutex_of(mutex)));
}

// GRWLock.

void g_rw_lock_init(GRWLock *lock) {
  lock->p = nullptr;
}

void g_rw_lock_clear(GRWLock *lock) {
  release_primitive(&lock->p, destroy_rw_lock);
}

void g_rw_lock_writer_lock(GRWLock *lock) {
  check("pthread_rwlock_wrlock", pthread_rwlock_wrlock(rw_lock_of(lock)));
}

gboolean g_rw_lock_writer_trylock(GRWLock *lock) {
  return pthread_rwlock_trywrlock(rw_lock_of(lock)) == 0;
}

void g_rw_lock_writer_unlock(GRWLock *lock) {
  check("pthread_rwlock_unlock", pthread_rwlock_unlock(rw_lock_of(lock)));
}

void g_rw_lock_reader_lock(GRWLock *lock) {
  check("pthread_rwlock_rdlock", pthread_rwlock_rdlock(rw_lock_of(lock)));
}

gboolean g_rw_lock_reader_trylock(GRWLock *lock) {
  return pthread_rwlock_tryrdlock(rw_lock_of(lock)) == 0;
}

void g_rw_lock_reader_unlock(GRWLock *lock) {
  check("pthread_rwlock_unlock", pthread_rwlock_unlock(rw_lock_of(lock)));
}

// GCond.

void g_cond_init(GCond *cond) {
  cond->p = nullptr;
}

void g_cond_clear(GCond *cond) {
  release_primitive(&cond->p, destroy_cond);
}

void g_cond_wait(GCond *cond, GMutex *mutex) {
  check("pthread_cond_wait", pthread_cond_wait(cond_of(cond), mutex_of(mutex)));
}

gboolean g_cond_wait_until(GCond *cond, GMutex *mutex, gint64 end_time) {
  struct timespec end;
  end.tv_sec = end_time / G_USEC_PER_SEC;
  end.tv_nsec = (end_time % G_USEC_PER_SEC) * 1000;
  int error = pthread_cond_timedwait(cond_of(cond), mutex_of(mutex), &end);
  if (error == ETIMEDOUT)
    return FALSE;
  check("pthread_cond_timedwait", error);
  return TRUE;
}

void g_cond_signal(GCond *cond) {
  check("pthread_cond_signal", pthread_cond_signal(cond_of(cond)));
}

void g_cond_broadcast(GCond *cond) {
  check("pthread_cond_broadcast", pthread_cond_broadcast(cond_of(cond)));
}

// One-time initialisation: what the initialising thread wrote before g_once_init_leave is
// seen by every thread that finds the location set, whether through the inline check of
// g_once_init_enter (an acquiring load of the location) or by waiting in GLib.

gboolean(g_once_init_enter)(volatile void *location) {
  static auto enter = real<gboolean (*)(volatile void *)>("g_once_init_enter");
  gboolean initialise = enter(location);
  if (!initialise)
    __tsan_acquire(const_cast<void *>(location));
  return initialise;
}

void(g_once_init_leave)(volatile void *location, gsize result) {
  static auto leave = real<void (*)(volatile void *, gsize)>("g_once_init_leave");
  __tsan_release(const_cast<void *>(location));
  leave(location, result);
}

// Thread pools: the pushing thread hands |data| over to a worker through GLib's queue.

GThreadPool *g_thread_pool_new(GFunc func, gpointer user_data, gint max_threads, gboolean exclusive,
                               GError **error) {
  static auto pool_new =
      real<GThreadPool *(*)(GFunc, gpointer, gint, gboolean, GError **)>("g_thread_pool_new");
  // Lives as long as the program: pools are not freed while workers may still run.
  auto *pool_function = new PoolFunction{func, user_data};
  return pool_new(run_pool_function, pool_function, max_threads, exclusive, error);
}

gboolean g_thread_pool_push(GThreadPool *pool, gpointer data, GError **error) {
  __tsan_release(data);
  return push_in_glib(pool, data, error);
}

// Quarks and interned strings: GLib copies a new one into its string blocks under its own lock
// and reads them back without it, so a string interned by one thread and looked up (or
// compared while interning) by another was reported. The calls are made one at a time here.
GQuark(g_quark_from_string)(const gchar *string) {
  static auto call = real<GQuark (*)(const gchar *)>("g_quark_from_string");
  return locked_quark_call(call, string);
}

GQuark(g_quark_from_static_string)(const gchar *string) {
  static auto call = real<GQuark (*)(const gchar *)>("g_quark_from_static_string");
  return locked_quark_call(call, string);
}

GQuark(g_quark_try_string)(const gchar *string) {
  static auto call = real<GQuark (*)(const gchar *)>("g_quark_try_string");
  return locked_quark_call(call, string);
}

const gchar *(g_quark_to_string)(GQuark quark) {
  static auto call = real<const gchar *(*)(GQuark)>("g_quark_to_string");
  return locked_quark_call(call, quark);
}

const gchar *(g_intern_string)(const gchar *string) {
  static auto call = real<const gchar *(*)(const gchar *)>("g_intern_string");
  return locked_quark_call(call, string);
}

const gchar *(g_intern_static_string)(const gchar *string) {
  static auto call = real<const gchar *(*)(const gchar *)>("g_intern_static_string");
  return locked_quark_call(call, string);
}

// References: GObject counts them with atomic operations inside GLib, which ThreadSanitizer
// does not see, so the thread that drops the last one and finalizes would not have seen what
// the other threads did before they dropped theirs. Here a reference that is not the last is
// dropped with an atomic operation of our own (what GLib does for it, toggle references
// aside, which nothing here uses), and the last one, found with an acquiring read that sees
// every earlier drop, is left to GLib. That last drop releases on the object's address: a weak
// reference may bring the object back in another thread (GLib orders the two with a lock of
// its own), which then holds the last reference and finalizes.
void g_object_unref(gpointer object) {
  static auto unref = real<void (*)(gpointer)>("g_object_unref");
  if (object) {
    auto *count = &static_cast<GObject *>(object)->ref_count;
    guint old = __atomic_load_n(count, __ATOMIC_ACQUIRE);
    while (old > 1) {
      if (__atomic_compare_exchange_n(count, &old, old - 1, false, __ATOMIC_ACQ_REL,
                                      __ATOMIC_ACQUIRE)) {
        // What this thread did to the object, the drop included, happens before its
        // finalization, also when GLib drops the last reference from inside itself (a value or
        // structure that held it being freed), where no call comes here: the framework's
        // finalizer acquires on the object's address. The release only names the address.
        __tsan_release(object);
        return;
      }
    }
    __tsan_release(object);
  }
  unref(object);
}

// A strong reference taken from a weak one acquires what the last drop released.
gpointer g_weak_ref_get(GWeakRef *weak_ref) {
  static auto get = real<gpointer (*)(GWeakRef *)>("g_weak_ref_get");
  gpointer object = get(weak_ref);
  if (object)
    __tsan_acquire(object);
  return object;
}

}  // extern "C"
