// Tasks: the loop a pool thread runs for a task, and the state changes, stream lock, pool,
// thread callbacks and priority that other threads set.

#include <pmf/pmftask.h>

#include <pmf/cxx/enumtype.h>
#include <pmf/cxx/private.h>
#include <pmf/pmftask_private.h>

#include <pmf/cxx/lock.h>
#include <pmf/cxx/ref.h>

#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <new>
#include <optional>
#include <utility>

struct _PmfTaskPrivate {
  // The condition of task->cond.
  GCond cond;
  // Under the task's object lock.
  struct Locked {
    PmfTaskThreadCallbacks callbacks = {};
    gpointer callbacks_data = nullptr;
    GDestroyNotify callbacks_notify = nullptr;
    // The pool asked for the next thread (a reference).
    PmfTaskPool *pool = nullptr;
    // The pool that gave the present or last thread (a reference) and its handle, kept until
    // that thread is joined.
    PmfTaskPool *thread_pool = nullptr;
    gpointer thread_id = nullptr;
    // The nice value asked for the task's thread, if any.
    std::optional<int> nice;
    // The kernel's id of the thread serving the task; 0 when none.
    pid_t tid = 0;
    // Why the pool gave no thread at the last start that failed so, until taken.
    GError *start_error = nullptr;
  };
  pmf::ObjectLocked<Locked> locked;
};

namespace {

constexpr std::array<GEnumValue, 4> kStateValues{{
    {PMF_TASK_STARTED, "PMF_TASK_STARTED", "started"},
    {PMF_TASK_STOPPED, "PMF_TASK_STOPPED", "stopped"},
    {PMF_TASK_PAUSED, "PMF_TASK_PAUSED", "paused"},
    {0, nullptr, nullptr},
}};

// Nice values by GLib thread priority: low, normal, high, urgent.
constexpr std::array<int, 4> kNiceByPriority{10, 0, -5, -10};

using ThreadCallback = void (*)(PmfTask *task, GThread *thread, gpointer user_data);

// Calls the enter or the leave callback, when set, with the object lock released. Called and
// returns with the object lock held.
void call_thread_callback(PmfTask *task, GThread *thread,
                          ThreadCallback PmfTaskThreadCallbacks::*which)
    PMF_REQUIRES(pmf::object_lock(task)) {
  const ThreadCallback callback = task->priv->locked.get(task).callbacks.*which;
  gpointer user_data = task->priv->locked.get(task).callbacks_data;
  pmf::object_lock(task)->unlock();
  if (callback)
    callback(task, thread, user_data);
  pmf::object_lock(task)->lock();
}

// Gives the serving thread the priority asked for; a refusal (no privilege to raise it)
// leaves the thread as it is.
void apply_priority(const PmfTaskPrivate::Locked &locked) {
  if (!locked.nice || locked.tid == 0)
    return;
  if (setpriority(PRIO_PROCESS, static_cast<id_t>(locked.tid), *locked.nice) != 0)
    g_debug("thread %d keeps its priority: %s", static_cast<int>(locked.tid), g_strerror(errno));
}

// Calls the task's function until the task is stopped, each call under the stream lock and
// only while the task is started once that lock is held. Called and returns with the object
// lock held; never holds the object lock while taking the stream lock.
void run_loop(PmfTask *task) PMF_REQUIRES(pmf::object_lock(task)) {
  for (;;) {
    while (task->state == PMF_TASK_PAUSED)
      PMF_TASK_WAIT(task);
    if (task->state == PMF_TASK_STOPPED)
      return;
    PmfRecMutex *stream_lock = task->lock;
    pmf::object_lock(task)->unlock();
    pmf_rec_mutex_lock(stream_lock);
    pmf::object_lock(task)->lock();
    const bool started = task->state == PMF_TASK_STARTED;
    pmf::object_lock(task)->unlock();
    if (started)
      task->func(task->data);
    pmf_rec_mutex_unlock(stream_lock);
    pmf::object_lock(task)->lock();
  }
}

// The job a pool thread runs for a task, holding the reference taken when the thread was
// asked for. When the task is started again while the thread is leaving, the same thread
// serves it again.
void serve(gpointer data) noexcept {
  auto *task = static_cast<PmfTask *>(data);
  PmfTaskPrivate *priv = task->priv;
  GThread *self = g_thread_self();
  pmf::object_lock(task)->lock();
  do {
    task->thread = self;
    priv->locked.get(task).tid = gettid();
    apply_priority(priv->locked.get(task));
    call_thread_callback(task, self, &PmfTaskThreadCallbacks::enter_thread);
    run_loop(task);
    call_thread_callback(task, self, &PmfTaskThreadCallbacks::leave_thread);
  } while (task->state != PMF_TASK_STOPPED);
  task->running = FALSE;
  task->thread = nullptr;
  priv->locked.get(task).tid = 0;
  PMF_TASK_BROADCAST(task);
  pmf::object_lock(task)->unlock();
  pmf_object_unref(task);
}

// Takes the handle of a thread that has finished serving the task (or none) out of the
// task; join it with join_thread after releasing the object lock.
struct FinishedThread {
  pmf::ObjectRef<PmfTaskPool> pool;
  gpointer id = nullptr;
};

FinishedThread take_finished_thread(PmfTaskPrivate::Locked &locked) {
  return {pmf::ObjectRef<PmfTaskPool>(pmf::kAdopt, std::exchange(locked.thread_pool, nullptr)),
          std::exchange(locked.thread_id, nullptr)};
}

void join_thread(const FinishedThread &thread) {
  if (thread.pool && thread.id)
    pmf_task_pool_join(thread.pool.get(), thread.id);
}

// Asks the task's pool for a thread to serve the task. A thread that served it before and
// was not joined is joined first: it no longer needs the object lock.
bool start_thread(PmfTask *task) PMF_REQUIRES(pmf::object_lock(task)) {
  PmfTaskPrivate::Locked &locked = task->priv->locked.get(task);
  join_thread(take_finished_thread(locked));

  task->running = TRUE;
  pmf_object_ref(task);
  GError *error = nullptr;
  gpointer id = pmf_task_pool_push(locked.pool, serve, task, &error);
  g_clear_error(&locked.start_error);
  if (error) {
    task->running = FALSE;
    // The caller's reference keeps the task alive.
    g_object_unref(task);
    g_warning("No thread for task %s: %s", PMF_OBJECT_NAME(task), error->message);
    locked.start_error = error;
    return false;
  }
  locked.thread_pool = static_cast<PmfTaskPool *>(pmf_object_ref(locked.pool));
  locked.thread_id = id;
  return true;
}

bool is_state(PmfTaskState state) {
  return state == PMF_TASK_STARTED || state == PMF_TASK_STOPPED || state == PMF_TASK_PAUSED;
}

}  // namespace

G_DEFINE_TYPE_WITH_PRIVATE(PmfTask, pmf_task, PMF_TYPE_OBJECT)
PMF_DEFINE_CXX_PRIVATE(PmfTask, pmf_task, PmfTaskPrivate)

GType pmf_task_state_get_type(void) {
  static gsize type = 0;
  return pmf::register_enum_once(&type, "PmfTaskState", kStateValues);
}

namespace {

// A thread that served the task and was never joined is joined here; when this runs on that
// very thread (it dropped the last reference), the default pool only releases its handle.
void finalize(GObject *object) noexcept {
  auto *task = PMF_TASK(object);
  PmfTaskPrivate *priv = task->priv;
  PmfTaskPrivate::Locked &locked = priv->locked.unshared();
  join_thread(take_finished_thread(locked));
  pmf_object_unref(locked.pool);
  g_clear_error(&locked.start_error);
  if (locked.callbacks_notify)
    locked.callbacks_notify(locked.callbacks_data);
  g_cond_clear(&priv->cond);
  pmf_task_private_delete(task);
  G_OBJECT_CLASS(pmf_task_parent_class)->finalize(object);
}

}  // namespace

static void pmf_task_class_init(PmfTaskClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = finalize;
  klass->pool = pmf_task_pool_new();
  pmf_task_pool_prepare(klass->pool, nullptr);
}

static void pmf_task_init(PmfTask *task) {
  auto *priv = pmf_task_private_new(task);
  task->priv = priv;
  g_cond_init(&priv->cond);
  task->cond = &priv->cond;
  task->state = PMF_TASK_STOPPED;
  priv->locked.unshared().pool =
      static_cast<PmfTaskPool *>(pmf_object_ref(PMF_TASK_GET_CLASS(task)->pool));
}

namespace pmf::detail {

void init_task() {
  g_type_class_ref(PMF_TYPE_TASK_STATE);
  g_type_class_ref(PMF_TYPE_TASK_POOL);
  g_type_class_ref(PMF_TYPE_TASK);
}

}  // namespace pmf::detail

PmfTask *pmf_task_create(PmfTaskFunction func, gpointer data) {
  g_return_val_if_fail(func != nullptr, nullptr);

  auto *task = static_cast<PmfTask *>(pmf_object_ref_sink(g_object_new(PMF_TYPE_TASK, nullptr)));
  task->func = func;
  task->data = data;
  return task;
}

void pmf_task_set_lock(PmfTask *task, PmfRecMutex *mutex) {
  g_return_if_fail(PMF_IS_TASK(task));

  pmf::MutexGuard guard(pmf::object_lock(task));
  if (task->running) {
    g_warning("The stream lock of task %s cannot change while a thread serves it",
              PMF_OBJECT_NAME(task));
    return;
  }
  task->lock = mutex;
}

PmfTaskPool *pmf_task_get_pool(PmfTask *task) {
  g_return_val_if_fail(PMF_IS_TASK(task), nullptr);

  pmf::MutexGuard guard(pmf::object_lock(task));
  return static_cast<PmfTaskPool *>(pmf_object_ref(task->priv->locked.get(task).pool));
}

void pmf_task_set_pool(PmfTask *task, PmfTaskPool *pool) {
  g_return_if_fail(PMF_IS_TASK(task));
  g_return_if_fail(PMF_IS_TASK_POOL(pool));

  pmf::ObjectRef<PmfTaskPool> previous;
  {
    pmf::MutexGuard guard(pmf::object_lock(task));
    previous.reset(std::exchange(task->priv->locked.get(task).pool,
                                 static_cast<PmfTaskPool *>(pmf_object_ref(pool))));
  }
}

void pmf_task_set_thread_callbacks(PmfTask *task, PmfTaskThreadCallbacks *callbacks,
                                   gpointer user_data, GDestroyNotify notify) {
  g_return_if_fail(PMF_IS_TASK(task));
  g_return_if_fail(callbacks != nullptr);

  gpointer old_data;
  GDestroyNotify old_notify;
  {
    pmf::MutexGuard guard(pmf::object_lock(task));
    PmfTaskPrivate::Locked &locked = task->priv->locked.get(task);
    locked.callbacks = *callbacks;
    old_data = std::exchange(locked.callbacks_data, user_data);
    old_notify = std::exchange(locked.callbacks_notify, notify);
  }
  if (old_notify)
    old_notify(old_data);
}

G_GNUC_BEGIN_IGNORE_DEPRECATIONS
void pmf_task_set_priority(PmfTask *task, GThreadPriority priority) {
  g_return_if_fail(PMF_IS_TASK(task));
  g_return_if_fail(priority >= G_THREAD_PRIORITY_LOW && priority <= G_THREAD_PRIORITY_URGENT);

  pmf::MutexGuard guard(pmf::object_lock(task));
  task->priv->locked.get(task).nice = kNiceByPriority[priority];
  apply_priority(task->priv->locked.get(task));
}
G_GNUC_END_IGNORE_DEPRECATIONS

PmfTaskState pmf_task_get_state(PmfTask *task) {
  g_return_val_if_fail(PMF_IS_TASK(task), PMF_TASK_STOPPED);

  pmf::MutexGuard guard(pmf::object_lock(task));
  return task->state;
}

gboolean pmf_task_set_state(PmfTask *task, PmfTaskState state) {
  g_return_val_if_fail(PMF_IS_TASK(task), FALSE);
  g_return_val_if_fail(is_state(state), FALSE);

  pmf::MutexGuard guard(pmf::object_lock(task));
  if (state != PMF_TASK_STOPPED && !task->lock) {
    g_warning("Task %s has no stream lock: give it one with pmf_task_set_lock before starting it",
              PMF_OBJECT_NAME(task));
    return FALSE;
  }
  const PmfTaskState old = std::exchange(task->state, state);
  if (old == state)
    return TRUE;
  if (state != PMF_TASK_STOPPED && !task->running) {
    if (!start_thread(task)) {
      task->state = PMF_TASK_STOPPED;
      return FALSE;
    }
    return TRUE;
  }
  PMF_TASK_BROADCAST(task);
  return TRUE;
}

gboolean pmf_task_start(PmfTask *task) {
  return pmf_task_set_state(task, PMF_TASK_STARTED);
}

gboolean pmf_task_pause(PmfTask *task) {
  return pmf_task_set_state(task, PMF_TASK_PAUSED);
}

gboolean pmf_task_stop(PmfTask *task) {
  return pmf_task_set_state(task, PMF_TASK_STOPPED);
}

gboolean pmf_task_join(PmfTask *task) {
  g_return_val_if_fail(PMF_IS_TASK(task), FALSE);

  FinishedThread finished;
  {
    pmf::MutexGuard guard(pmf::object_lock(task));
    if (task->running && task->thread == g_thread_self()) {
      g_warning(
          "Task %s cannot be joined from its own thread, where the join would never "
          "return: change its state from another thread",
          PMF_OBJECT_NAME(task));
      return FALSE;
    }
    task->state = PMF_TASK_STOPPED;
    PMF_TASK_BROADCAST(task);
    while (task->running)
      PMF_TASK_WAIT(task);
    finished = take_finished_thread(task->priv->locked.get(task));
  }
  join_thread(finished);
  return TRUE;
}

namespace pmf::detail {

GError *task_take_start_error(PmfTask *task) {
  pmf::MutexGuard guard(pmf::object_lock(task));
  return std::exchange(task->priv->locked.get(task).start_error, nullptr);
}

}  // namespace pmf::detail
