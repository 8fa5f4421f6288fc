/* PmfRecMutex: the recursive mutex of stream locks (a pad's, a task's).
 *
 * The thread that holds it takes it again without waiting, and it is free again once that
 * thread unlocked it as often as it locked it. Data flow takes a stream lock for every
 * buffer, so it is built for that: a lock word that one atomic operation takes and one gives
 * back while nobody waits (the kernel's futex waits and wakes otherwise), and a record of the
 * holding thread and of how often it holds it, which only that thread changes.
 */
#pragma once

#include <glib.h>
#include <pmf/pmflockannotations.h>

G_BEGIN_DECLS

/* A lock for the analysis (<pmf/pmflockannotations.h>): a function that expects a stream lock
 * held, takes it or drops it says so. The analysis does not know that the holder may take it
 * again. */
typedef struct PMF_CAPABILITY("mutex") {
  /*< private >*/
  gint state;     /* 0 free, 1 held, 2 held and maybe waited for (atomic) */
  gpointer owner; /* the holding thread's mark, NULL when free (atomic) */
  guint depth;    /* how often the holder holds it; only the holder touches it */
} PmfRecMutex;

/* What the functions below do to the lock, for the analysis. Tests, which take a stream lock
 * again while they hold it and drop it in another branch than they took it in, on purpose
 * (to see what the lock and the pads do then), are built with PMF_STREAM_LOCK_UNCHECKED. */
#ifdef PMF_STREAM_LOCK_UNCHECKED
#define PMF_STREAM_LOCK_EFFECT(annotation)
#else
#define PMF_STREAM_LOCK_EFFECT(annotation) annotation
#endif

/* Sets up a mutex (statically allocated or embedded) for use, and releases what it uses;
 * a cleared mutex must not be held. */
void pmf_rec_mutex_init(PmfRecMutex *mutex);
void pmf_rec_mutex_clear(PmfRecMutex *mutex);

/* Takes |mutex|, waiting while another thread holds it. */
void pmf_rec_mutex_lock(PmfRecMutex *mutex) PMF_STREAM_LOCK_EFFECT(PMF_ACQUIRE(mutex));
/* Takes |mutex| unless another thread holds it; TRUE when taken. */
gboolean pmf_rec_mutex_trylock(PmfRecMutex *mutex)
    PMF_STREAM_LOCK_EFFECT(PMF_TRY_ACQUIRE(TRUE, mutex));
/* Gives back one hold of |mutex|, which the calling thread holds. */
void pmf_rec_mutex_unlock(PmfRecMutex *mutex) PMF_STREAM_LOCK_EFFECT(PMF_RELEASE(mutex));

G_END_DECLS
