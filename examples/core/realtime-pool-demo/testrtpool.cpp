// TestRTPool: every job on a real-time thread of its own.

#include "examples/core/realtime-pool-demo/testrtpool.h"

#include <pthread.h>

#include <cstring>

namespace {

// The handle of a pushed job, given back to join.
struct RTId {
  // Filled in by pthread_create in default_push and read by default_join.
  pthread_t thread;
};

// What a job's thread runs: the task's function with its data.
struct Job {
  PmfTaskPoolFunction func;
  gpointer data;
};

// Copies the job to its own stack and frees the heap block before the call, so nothing is left to
// free however the function ends.
void *run_job(void *arg) {
  Job job = *static_cast<Job *>(arg);
  g_free(arg);
  job.func(job.data);
  return nullptr;
}

void default_prepare(PmfTaskPool *pool, GError **) {
  g_message("prepare Realtime pool %p", static_cast<void *>(pool));
}

void default_cleanup(PmfTaskPool *pool) {
  g_message("cleanup Realtime pool %p", static_cast<void *>(pool));
}

gpointer default_push(PmfTaskPool *pool, PmfTaskPoolFunction func, gpointer data, GError **error) {
  g_message("pushing Realtime pool %p, %p", static_cast<void *>(pool),
            reinterpret_cast<void *>(func));
  RTId *tid = g_slice_new0(RTId);

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  g_message("set policy");
  // The pthread calls return the error number instead of setting errno. A failure here only warns,
  // and the thread is still created with the attributes as they stand.
  if (int res = pthread_attr_setschedpolicy(&attr, SCHED_RR); res != 0)
    g_warning("setschedpolicy: failure: %s", g_strerror(res));
  g_message("set prio");
  struct sched_param param;
  // Must lie in the range of the policy; Linux takes 1 to 99 for SCHED_RR.
  param.sched_priority = 50;
  if (int res = pthread_attr_setschedparam(&attr, &param); res != 0)
    g_warning("setschedparam: failure: %s", g_strerror(res));
  g_message("set inherit");
  // Without explicit scheduling a new thread can inherit its creator's policy and priority, and
  // the two settings above would have no effect.
  if (int res = pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED); res != 0)
    g_warning("setinheritsched: failure: %s", g_strerror(res));

  g_message("create thread");
  // On the heap because this function may return before run_job has read the job.
  auto *job = g_new(Job, 1);
  *job = Job{func, data};
  const int res = pthread_create(&tid->thread, &attr, run_job, job);
  pthread_attr_destroy(&attr);
  // No thread took the job over, so both blocks are freed here. A process without the right to
  // real-time scheduling ends up here with EPERM.
  if (res != 0) {
    g_set_error(error, G_THREAD_ERROR, G_THREAD_ERROR_AGAIN, "Error creating thread: %s",
                g_strerror(res));
    g_free(job);
    g_slice_free(RTId, tid);
    return nullptr;
  }
  return tid;
}

// Blocks until the job's function has returned, then frees the handle, so an id can be joined only
// once.
void default_join(PmfTaskPool *pool, gpointer id) {
  auto *tid = static_cast<RTId *>(id);
  g_message("joining Realtime pool %p", static_cast<void *>(pool));
  pthread_join(tid->thread, nullptr);
  g_slice_free(RTId, tid);
}

}  // namespace

G_DEFINE_TYPE(TestRTPool, test_rt_pool, PMF_TYPE_TASK_POOL)

static void test_rt_pool_finalize(GObject *object) {
  G_OBJECT_CLASS(test_rt_pool_parent_class)->finalize(object);
}

static void test_rt_pool_class_init(TestRTPoolClass *klass) {
  PmfTaskPoolClass *pool_class = PMF_TASK_POOL_CLASS(klass);
  pool_class->prepare = default_prepare;
  pool_class->cleanup = default_cleanup;
  pool_class->push = default_push;
  pool_class->join = default_join;
  G_OBJECT_CLASS(klass)->finalize = test_rt_pool_finalize;
}

static void test_rt_pool_init(TestRTPool *) {}

PmfTaskPool *test_rt_pool_new(void) {
  return PMF_TASK_POOL(pmf_object_ref_sink(g_object_new(TEST_TYPE_RT_POOL, nullptr)));
}
