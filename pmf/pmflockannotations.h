/* The lock annotations of clang's thread-safety analysis (-Wthread-safety), usable from C
 * headers as from C++: which type is a lock, which function takes or gives back which lock,
 * which field a lock guards. Under other compilers they expand to nothing and still document.
 * <pmf/cxx/lock.h> explains them and adds the C++ locks and guards.
 */
#pragma once

#if defined(__clang__)
#define PMF_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define PMF_THREAD_ANNOTATION(x)
#endif

/* A type that is a lock (a capability) for the analysis. */
#define PMF_CAPABILITY(name) PMF_THREAD_ANNOTATION(capability(name))
/* A type that holds a lock for its scope (a guard). */
#define PMF_SCOPED_CAPABILITY PMF_THREAD_ANNOTATION(scoped_lockable)
/* A field touched only with |lock| held; the object a pointer field points to, likewise. */
#define PMF_GUARDED_BY(lock) PMF_THREAD_ANNOTATION(guarded_by(lock))
#define PMF_PT_GUARDED_BY(lock) PMF_THREAD_ANNOTATION(pt_guarded_by(lock))
/* A function whose caller holds the locks, or must not hold them. */
#define PMF_REQUIRES(...) PMF_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define PMF_REQUIRES_SHARED(...) PMF_THREAD_ANNOTATION(requires_shared_capability(__VA_ARGS__))
#define PMF_EXCLUDES(...) PMF_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
/* A function that takes the locks and returns with them held, one that releases them, and one
 * that takes them when it returns the value given first. */
#define PMF_ACQUIRE(...) PMF_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define PMF_RELEASE(...) PMF_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define PMF_ACQUIRE_SHARED(...) PMF_THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
#define PMF_RELEASE_SHARED(...) PMF_THREAD_ANNOTATION(release_shared_capability(__VA_ARGS__))
#define PMF_TRY_ACQUIRE(...) PMF_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
/* A function that returns |lock| (an accessor), and one that checks at run time that the lock
 * is held (the analysis then takes it as held). */
#define PMF_RETURN_CAPABILITY(lock) PMF_THREAD_ANNOTATION(lock_returned(lock))
#define PMF_ASSERT_CAPABILITY(lock) PMF_THREAD_ANNOTATION(assert_capability(lock))
/* A function the analysis does not look into; say why beside each use. */
#define PMF_NO_THREAD_SAFETY_ANALYSIS PMF_THREAD_ANNOTATION(no_thread_safety_analysis)
