// Task pools: the class slots and the base class, which gives each job a joinable GLib
// thread of its own.

#include <pmf/pmftaskpool.h>
#include <pmf/pmftaskpool_private.h>

#include <pmf/cxx/lock.h>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

// What a thread of the base class runs, owned by that thread.
struct Job {
  PmfTaskPoolFunction func;
  gpointer user_data;
};

gpointer run_job(gpointer data) noexcept;

// Threads whose job released the thread's own handle (a task joined from its thread, or whose
// last reference its thread let go), and those nobody waits for: they end on their own. Another
// thread joins each once its job has returned (when it starts or joins a job), and the process
// joins the rest as it exits, so that no thread of ours is still ending then: a leak check at exit
// would count what such a thread still holds as lost. Never destroyed: threads may end during the
// exit.
class SelfReleasedThreads {
 public:
  static SelfReleasedThreads &get() {
    static auto *const instance = new SelfReleasedThreads;
    return *instance;
  }

  // The calling thread, from its job: its handle is kept until the thread is joined.
  void add(GThread *thread) {
    bool first;
    {
      pmf::MutexGuard guard(&lock_);
      first = keep_locked(thread);
    }
    if (first)
      join_the_rest_at_exit();
  }

  // A new thread running |job|, kept from the start: its job cannot return before it is.
  bool start(Job *job, GError **error);

  // The calling thread, once its job has returned.
  void job_returned(GThread *thread) {
    pmf::MutexGuard guard(&lock_);
    for (Entry &entry : threads_)
      entry.returned = entry.returned || entry.thread == thread;
    g_cond_broadcast(&returned_);
  }

  // Joins the threads whose job has returned; what is left of their end is short.
  void reap() {
    std::vector<GThread *> done;
    {
      pmf::MutexGuard guard(&lock_);
      std::erase_if(threads_, [&done](const Entry &entry) {
        if (entry.returned)
          done.push_back(entry.thread);
        return entry.returned;
      });
    }
    for (GThread *thread : done)
      g_thread_join(thread);
  }

 private:
  struct Entry {
    GThread *thread;
    bool returned;
  };

  SelfReleasedThreads() { g_cond_init(&returned_); }

  static void join_the_rest_at_exit() {
    std::atexit([] { get().join_at_exit(); });
  }

  // Keeps |thread| until it is joined; true for the first thread kept, whose keeper joins
  // the rest at exit.
  bool keep_locked(GThread *thread) PMF_REQUIRES(lock_) {
    threads_.push_back({thread, false});
    return !std::exchange(joined_at_exit_, true);
  }

  // At exit: waits a moment for the jobs still running, then joins those that returned; a
  // job that does not return keeps its thread, whose handle is let go.
  void join_at_exit() {
    {
      pmf::MutexLock lock(&lock_);
      const gint64 end = g_get_monotonic_time() + G_USEC_PER_SEC;
      while (std::any_of(threads_.begin(), threads_.end(),
                         [](const Entry &entry) { return !entry.returned; }) &&
             g_cond_wait_until(&returned_, lock.native(), end)) {
      }
    }
    reap();
  }

  pmf::Mutex lock_;
  GCond returned_;  // signalled with lock_ held when a job returned
  std::vector<Entry> threads_ PMF_GUARDED_BY(lock_);
  bool joined_at_exit_ PMF_GUARDED_BY(lock_) = false;
};

bool SelfReleasedThreads::start(Job *job, GError **error) {
  bool first;
  {
    pmf::MutexGuard guard(&lock_);
    GThread *thread = g_thread_try_new("pmf-task", run_job, job, error);
    if (!thread)
      return false;
    first = keep_locked(thread);
  }
  if (first)
    join_the_rest_at_exit();
  return true;
}

gpointer run_job(gpointer data) noexcept {
  auto *job = static_cast<Job *>(data);
  job->func(job->user_data);
  delete job;
  SelfReleasedThreads::get().job_returned(g_thread_self());
  return nullptr;
}

void default_prepare(PmfTaskPool *, GError **) noexcept {}

void default_cleanup(PmfTaskPool *) noexcept {}

// The handle is the job's GThread.
gpointer default_push(PmfTaskPool *, PmfTaskPoolFunction func, gpointer user_data,
                      GError **error) noexcept {
  SelfReleasedThreads::get().reap();
  auto *job = new Job{func, user_data};
  GThread *thread = g_thread_try_new("pmf-task", run_job, job, error);
  if (!thread)
    delete job;
  return thread;
}

// A thread cannot wait for itself: from its own thread the handle goes to the threads joined
// once their job has returned.
void default_join(PmfTaskPool *, gpointer id) noexcept {
  auto *thread = static_cast<GThread *>(id);
  if (thread == g_thread_self()) {
    SelfReleasedThreads::get().add(thread);
    return;
  }
  g_thread_join(thread);
  SelfReleasedThreads::get().reap();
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

namespace pmf::detail {

bool run_in_own_thread(PmfTaskPoolFunction func, gpointer user_data, GError **error) {
  SelfReleasedThreads::get().reap();
  auto *job = new Job{func, user_data};
  if (SelfReleasedThreads::get().start(job, error))
    return true;
  delete job;
  return false;
}

}  // namespace pmf::detail
