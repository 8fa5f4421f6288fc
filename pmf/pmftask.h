/* PmfTask: a streaming thread that calls one function over and over.
 *
 * Each call of the function is made holding the task's stream lock (a recursive mutex given
 * with pmf_task_set_lock, normally a pad's stream lock), so another thread that takes that
 * lock knows the function is not running and, once it has paused or stopped the task, that
 * it will not run again until the task is started anew.
 *
 * States: started (the function is called repeatedly), paused (the thread waits and the
 * function is not called), stopped (the thread leaves its loop). Starting or pausing a
 * stopped task gets a thread from the task's pool; pmf_task_join stops the task and waits
 * until that thread is done, after which the task and its lock may be released. The task's
 * function may itself pause or stop its task, but must not join it.
 *
 * Threads: every function may be called from any thread (join: from any thread but the
 * task's own); each takes the task's object lock, which also guards the public fields. */
#pragma once

#include <glib-object.h>
#include <pmf/pmfobject.h>
#include <pmf/pmfrecmutex.h>
#include <pmf/pmftaskpool.h>

G_BEGIN_DECLS

typedef struct _PmfTask PmfTask;
typedef struct _PmfTaskClass PmfTaskClass;
typedef struct _PmfTaskPrivate PmfTaskPrivate;

#define PMF_TYPE_TASK (pmf_task_get_type())
#define PMF_TASK(task) (G_TYPE_CHECK_INSTANCE_CAST((task), PMF_TYPE_TASK, PmfTask))
#define PMF_IS_TASK(task) (G_TYPE_CHECK_INSTANCE_TYPE((task), PMF_TYPE_TASK))
#define PMF_TASK_CLASS(klass) (G_TYPE_CHECK_CLASS_CAST((klass), PMF_TYPE_TASK, PmfTaskClass))
#define PMF_IS_TASK_CLASS(klass) (G_TYPE_CHECK_CLASS_TYPE((klass), PMF_TYPE_TASK))
#define PMF_TASK_GET_CLASS(task) (G_TYPE_INSTANCE_GET_CLASS((task), PMF_TYPE_TASK, PmfTaskClass))
#define PMF_TASK_CAST(task) ((PmfTask *)(task))

/* What the task's thread calls repeatedly, with the data given at creation. */
typedef void (*PmfTaskFunction)(gpointer data);

typedef enum { PMF_TASK_STARTED = 0, PMF_TASK_STOPPED = 1, PMF_TASK_PAUSED = 2 } PmfTaskState;

#define PMF_TYPE_TASK_STATE (pmf_task_state_get_type())
GType pmf_task_state_get_type(void);

/* The state, read with the object lock held. */
#define PMF_TASK_STATE(task) (PMF_TASK_CAST(task)->state)
/* The condition the task's thread waits on while paused, with the object lock. */
#define PMF_TASK_GET_COND(task) (PMF_TASK_CAST(task)->cond)
#define PMF_TASK_WAIT(task) g_cond_wait(PMF_TASK_GET_COND(task), PMF_OBJECT_GET_LOCK(task))
#define PMF_TASK_SIGNAL(task) g_cond_signal(PMF_TASK_GET_COND(task))
#define PMF_TASK_BROADCAST(task) g_cond_broadcast(PMF_TASK_GET_COND(task))
/* The stream lock held around each call of the function. */
#define PMF_TASK_GET_LOCK(task) (PMF_TASK_CAST(task)->lock)

/* Called in the task's thread when it begins to serve the task (before the first call of
 * the function) and when it stops serving it (after the last). */
typedef struct {
  void (*enter_thread)(PmfTask *task, GThread *thread, gpointer user_data);
  void (*leave_thread)(PmfTask *task, GThread *thread, gpointer user_data);

  /*< private >*/
  gpointer _pmf_reserved[4];
} PmfTaskThreadCallbacks;

struct _PmfTask {
  PmfObject object;

  /*< public >*/ /* under the object lock */
  PmfTaskState state;
  GCond *cond;
  PmfRecMutex *lock;    /* the stream lock; not owned */
  PmfTaskFunction func; /* set at creation */
  gpointer data;        /* set at creation */
  gboolean running;     /* a thread serves the task */
  GThread *thread;      /* that thread, NULL when none */

  /*< private >*/
  PmfTaskPrivate *priv;
  gpointer _pmf_reserved[4];
};

struct _PmfTaskClass {
  PmfObjectClass parent_class;

  /*< private >*/
  PmfTaskPool *pool; /* the pool of tasks that were given none */
  gpointer _pmf_reserved[4];
};

GType pmf_task_get_type(void);

/* A new stopped task that will call |func| with |data| (transfer full). Give it a stream
 * lock before starting it. */
PmfTask *pmf_task_create(PmfTaskFunction func, gpointer data);

/* Sets the stream lock (not owned: keep it alive until the task is joined). Refused with a
 * warning while a thread serves the task. */
void pmf_task_set_lock(PmfTask *task, PmfRecMutex *mutex);

/* The pool that gives the task its threads (transfer full), and setting it (a reference is
 * taken); a new pool is used from the next time the task gets a thread. */
PmfTaskPool *pmf_task_get_pool(PmfTask *task);
void pmf_task_set_pool(PmfTask *task, PmfTaskPool *pool);

/* Installs |callbacks| (copied) with |user_data|; |notify|, when given, is called with
 * |user_data| when the callbacks are replaced or the task is finalized. Set them before the
 * task gets a thread. */
void pmf_task_set_thread_callbacks(PmfTask *task, PmfTaskThreadCallbacks *callbacks,
                                   gpointer user_data, GDestroyNotify notify);

/* The scheduling priority of the task's thread, applied now when a thread serves the task
 * and whenever it gets one: low, normal, high and urgent are the thread's nice values 10, 0,
 * -5 and -10. Raising a priority needs the privilege to do so; without it the thread keeps
 * its priority. */
G_GNUC_BEGIN_IGNORE_DEPRECATIONS
void pmf_task_set_priority(PmfTask *task, GThreadPriority priority);
G_GNUC_END_IGNORE_DEPRECATIONS

PmfTaskState pmf_task_get_state(PmfTask *task);
/* Changes the state; FALSE when the task has no stream lock (with a warning) or no thread
 * could be had for it (the task is then stopped). */
gboolean pmf_task_set_state(PmfTask *task, PmfTaskState state);
gboolean pmf_task_start(PmfTask *task);
gboolean pmf_task_pause(PmfTask *task);
gboolean pmf_task_stop(PmfTask *task);

/* Stops the task and waits until its thread is done with it. The caller must not hold the
 * stream lock, which the thread may need to see the stop. Refused with a warning (FALSE)
 * from the task's own thread, where it could never return. */
gboolean pmf_task_join(PmfTask *task);

G_END_DECLS
