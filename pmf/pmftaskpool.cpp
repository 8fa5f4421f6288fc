// Task pools: the class slots and the base class, which gives each job a joinable GLib
// thread of its own.

#include <pmf/pmftaskpool.h>

namespace {

// What a thread of the base class runs, owned by that thread.
struct Job {
  PmfTaskPoolFunction func;
  gpointer user_data;
};

gpointer run_job(gpointer data) noexcept {
  auto *job = static_cast<Job *>(data);
  job->func(job->user_data);
  delete job;
  return nullptr;
}

void default_prepare(PmfTaskPool *, GError **) noexcept {}

void default_cleanup(PmfTaskPool *) noexcept {}

// The handle is the job's GThread.
gpointer default_push(PmfTaskPool *, PmfTaskPoolFunction func, gpointer user_data,
                      GError **error) noexcept {
  auto *job = new Job{func, user_data};
  GThread *thread = g_thread_try_new("pmf-task", run_job, job, error);
  if (!thread)
    delete job;
  return thread;
}

// A thread cannot wait for itself: from its own thread the handle is only released, and the
// thread ends on its own.
void default_join(PmfTaskPool *, gpointer id) noexcept {
  auto *thread = static_cast<GThread *>(id);
  if (thread == g_thread_self())
    g_thread_unref(thread);
  else
    g_thread_join(thread);
}

}  // namespace

G_DEFINE_TYPE(PmfTaskPool, pmf_task_pool, PMF_TYPE_OBJECT)

static void pmf_task_pool_class_init(PmfTaskPoolClass *klass) {
  klass->prepare = default_prepare;
  klass->cleanup = default_cleanup;
  klass->push = default_push;
  klass->join = default_join;
}

static void pmf_task_pool_init(PmfTaskPool *) {}

PmfTaskPool *pmf_task_pool_new(void) {
  return static_cast<PmfTaskPool *>(pmf_object_ref_sink(g_object_new(PMF_TYPE_TASK_POOL, nullptr)));
}

void pmf_task_pool_prepare(PmfTaskPool *pool, GError **error) {
  g_return_if_fail(PMF_IS_TASK_POOL(pool));
  PmfTaskPoolClass *klass = PMF_TASK_POOL_GET_CLASS(pool);
  if (klass->prepare)
    klass->prepare(pool, error);
}

void pmf_task_pool_cleanup(PmfTaskPool *pool) {
  g_return_if_fail(PMF_IS_TASK_POOL(pool));
  PmfTaskPoolClass *klass = PMF_TASK_POOL_GET_CLASS(pool);
  if (klass->cleanup)
    klass->cleanup(pool);
}

gpointer pmf_task_pool_push(PmfTaskPool *pool, PmfTaskPoolFunction func, gpointer user_data,
                            GError **error) {
  g_return_val_if_fail(PMF_IS_TASK_POOL(pool), nullptr);
  g_return_val_if_fail(func != nullptr, nullptr);
  PmfTaskPoolClass *klass = PMF_TASK_POOL_GET_CLASS(pool);
  if (!klass->push) {
    g_set_error(error, G_THREAD_ERROR, G_THREAD_ERROR_AGAIN, "The pool %s cannot start jobs",
                G_OBJECT_TYPE_NAME(pool));
    return nullptr;
  }
  return klass->push(pool, func, user_data, error);
}

void pmf_task_pool_join(PmfTaskPool *pool, gpointer id) {
  g_return_if_fail(PMF_IS_TASK_POOL(pool));
  PmfTaskPoolClass *klass = PMF_TASK_POOL_GET_CLASS(pool);
  if (klass->join)
    klass->join(pool, id);
}
