/* PmfTaskPool: where tasks get their threads. A task asks its pool to run its loop with
 * push, and hands the handle that push returned back to join once the loop has ended.
 *
 * The base class runs every job on a thread of its own; subclasses override the class slots
 * to make threads differently (with another scheduling policy, from a pool of their own).
 * prepare and cleanup bracket the use of a pool by its owner: the framework prepares the
 * default pool of tasks once and never calls them on pools given to it.
 *
 * Threads: all functions may be called from any thread. */
#pragma once

#include <glib-object.h>
#include <pmf/pmfobject.h>

G_BEGIN_DECLS

typedef struct _PmfTaskPool PmfTaskPool;
typedef struct _PmfTaskPoolClass PmfTaskPoolClass;

#define PMF_TYPE_TASK_POOL (pmf_task_pool_get_type())
#define PMF_TASK_POOL(pool) (G_TYPE_CHECK_INSTANCE_CAST((pool), PMF_TYPE_TASK_POOL, PmfTaskPool))
#define PMF_IS_TASK_POOL(pool) (G_TYPE_CHECK_INSTANCE_TYPE((pool), PMF_TYPE_TASK_POOL))
#define PMF_TASK_POOL_CLASS(klass) \
  (G_TYPE_CHECK_CLASS_CAST((klass), PMF_TYPE_TASK_POOL, PmfTaskPoolClass))
#define PMF_IS_TASK_POOL_CLASS(klass) (G_TYPE_CHECK_CLASS_TYPE((klass), PMF_TYPE_TASK_POOL))
#define PMF_TASK_POOL_GET_CLASS(pool) \
  (G_TYPE_INSTANCE_GET_CLASS((pool), PMF_TYPE_TASK_POOL, PmfTaskPoolClass))
#define PMF_TASK_POOL_CAST(pool) ((PmfTaskPool *)(pool))

/* A job: called once on a thread of the pool with the data given to push. */
typedef void (*PmfTaskPoolFunction)(gpointer user_data);

struct _PmfTaskPool {
  PmfObject object;

  /*< private >*/
  gpointer _pmf_reserved[4];
};

struct _PmfTaskPoolClass {
  PmfObjectClass parent_class;

  /* Gets the pool ready for jobs; sets |error| when it cannot be. */
  void (*prepare)(PmfTaskPool *pool, GError **error);
  /* Releases what prepare set up. */
  void (*cleanup)(PmfTaskPool *pool);
  /* Starts |func| (|user_data|) on a thread and returns a handle for join (may be NULL when
   * the job needs no joining); on failure sets |error| and returns NULL. */
  gpointer (*push)(PmfTaskPool *pool, PmfTaskPoolFunction func, gpointer user_data, GError **error);
  /* Waits until the job of handle |id| has returned and frees the handle. Called once for
   * each handle; called from the job's own thread it must not wait. */
  void (*join)(PmfTaskPool *pool, gpointer id);

  /*< private >*/
  gpointer _pmf_reserved[4];
};

GType pmf_task_pool_get_type(void);

/* A new pool of the base class (transfer full). */
PmfTaskPool *pmf_task_pool_new(void);

/* The class slots; a slot the class leaves unset does nothing (push then fails with
 * G_THREAD_ERROR_AGAIN). */
void pmf_task_pool_prepare(PmfTaskPool *pool, GError **error);
void pmf_task_pool_cleanup(PmfTaskPool *pool);
gpointer pmf_task_pool_push(PmfTaskPool *pool, PmfTaskPoolFunction func, gpointer user_data,
                            GError **error);
void pmf_task_pool_join(PmfTaskPool *pool, gpointer id);

G_END_DECLS
