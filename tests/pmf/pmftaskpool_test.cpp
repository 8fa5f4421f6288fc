// Task pools: the base class's joinable threads, a subclass that makes the threads of a task,
// and pools that cannot make one.

#include "tests/support/pmf_test_log.h"

#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using PoolRef = pmf::ObjectRef<PmfTaskPool>;
using TaskRef = pmf::ObjectRef<PmfTask>;

// A pool that counts its slot calls and hands out handles of its own around GLib threads,
// as an application's pool would; or, with |refuse| set, fails every push.
struct CountingPool {
  // The parent instance must come first: counting_pool_push and counting_pool_join cast the
  // PmfTaskPool pointer they receive straight to CountingPool.
  PmfTaskPool parent;
  // Counts refused pushes too, since push adds to it before it looks at refuse.
  std::atomic<int> pushes;
  std::atomic<int> joins;
  // Joins that came with a null handle or a handle without a thread. Such a join still adds to
  // joins, so comparing pushes with joins alone would not reveal it.
  std::atomic<int> bad_handles;
  gboolean refuse;
};
// Adds no slots of its own; the parent class comes first so that PMF_TASK_POOL_CLASS can view it
// as the base class.
struct CountingPoolClass {
  PmfTaskPoolClass parent_class;
};

// The handle of one job.
struct Handle {
  // The reference that g_thread_new returned; g_thread_join uses it up, so a handle is good for
  // one join.
  GThread *thread;
};

// The macro also declares counting_pool_init and counting_pool_class_init, which is why both can
// be defined further down.
G_DEFINE_TYPE(CountingPool, counting_pool, PMF_TYPE_TASK_POOL)

struct PoolJob {
  // Carries one job into its thread: allocated by counting_pool_push, deleted by counting_pool_run
  // once the function has returned.
  PmfTaskPoolFunction func;
  gpointer data;
};

// Thread entry point. It returns null because counting_pool_join ignores the thread's result.
gpointer counting_pool_run(gpointer data) {
  auto *job = static_cast<PoolJob *>(data);
  job->func(job->data);
  delete job;
  return nullptr;
}

gpointer counting_pool_push(PmfTaskPool *pool, PmfTaskPoolFunction func, gpointer data,
                            GError **error) {
  auto *self = reinterpret_cast<CountingPool *>(pool);
  ++self->pushes;
  if (self->refuse) {
    // The pad task test expects exactly this text, "Error creating thread: refused", in the
    // message on the bus, so the two must change together.
    g_set_error(error, G_THREAD_ERROR, G_THREAD_ERROR_AGAIN, "Error creating thread: %s",
                "refused");
    return nullptr;
  }
  // The new thread owns the PoolJob and the caller owns the Handle until it passes it to join.
  // g_thread_new aborts the program when it cannot make a thread, so a returned handle holds a
  // real one.
  return new Handle{g_thread_new("counting", counting_pool_run, new PoolJob{func, data})};
}

// Waits for the job's thread, then frees the handle; deleting a null handle does nothing, so the
// bad case needs no branch of its own there. The count goes up last, after the thread has ended.
void counting_pool_join(PmfTaskPool *pool, gpointer id) {
  auto *self = reinterpret_cast<CountingPool *>(pool);
  auto *handle = static_cast<Handle *>(id);
  if (!handle || !handle->thread)
    ++self->bad_handles;
  else
    g_thread_join(handle->thread);
  delete handle;
  ++self->joins;
}

// Replaces push and join only. GObject fills a new class from its parent's before this runs, so
// prepare and cleanup stay those of the base class.
void counting_pool_class_init(CountingPoolClass *klass) {
  PMF_TASK_POOL_CLASS(klass)->push = counting_pool_push;
  PMF_TASK_POOL_CLASS(klass)->join = counting_pool_join;
}

// Nothing to do: GObject hands out zero-filled instances, so the counters start at 0 and refuse at
// FALSE.
void counting_pool_init(CountingPool *) {}

// Returns a reference that the caller owns; the tests adopt it with pmf::kAdopt.
CountingPool *counting_pool_new(gboolean refuse) {
  auto *pool = static_cast<CountingPool *>(
      pmf_object_ref_sink(g_object_new(counting_pool_get_type(), nullptr)));
  // A plain field, not a GObject property, so it can be set only after construction and before a
  // task gets the pool.
  pool->refuse = refuse;
  return pool;
}

TEST(TaskPoolTest, BasePoolRunsEachJobOnAThreadThatJoinWaitsFor) {
  PoolRef pool(pmf::kAdopt, pmf_task_pool_new());
  pmf_task_pool_prepare(pool.get(), nullptr);
  std::atomic<int> done{0};
  std::vector<gpointer> handles;
  for (int i = 0; i < 4; ++i) {
    GError *error = nullptr;
    // The function has to be a lambda without captures to convert to a plain function pointer; the
    // counter travels through the data argument instead.
    handles.push_back(pmf_task_pool_push(
        pool.get(),
        [](gpointer data) {
          // The delay gives a join that did not wait a chance to show: done would then still be
          // below 4 at the check.
          std::this_thread::sleep_for(10ms);
          ++*static_cast<std::atomic<int> *>(data);
        },
        &done, &error));
    ASSERT_NE(handles.back(), nullptr);
    ASSERT_EQ(error, nullptr);
  }
  for (gpointer handle : handles)
    pmf_task_pool_join(pool.get(), handle);
  // Read after the last join, so all four increments have happened and the value is exact.
  EXPECT_EQ(done, 4);
  pmf_task_pool_cleanup(pool.get());
}

TEST(TaskPoolTest, TasksUseTheDefaultPoolUntilGivenOne) {
  TaskRef task(pmf::kAdopt, pmf_task_create([](gpointer) {}, nullptr));
  // The getter hands out a reference of its own, hence the adoption here and again for current
  // below.
  PoolRef initial(pmf::kAdopt, pmf_task_get_pool(task.get()));
  EXPECT_EQ(initial.get(), PMF_TASK_GET_CLASS(task.get())->pool);

  pmf::ObjectRef<CountingPool> pool(pmf::kAdopt, counting_pool_new(FALSE));
  pmf_task_set_pool(task.get(), PMF_TASK_POOL(pool.get()));
  PoolRef current(pmf::kAdopt, pmf_task_get_pool(task.get()));
  EXPECT_EQ(current.get(), PMF_TASK_POOL(pool.get()));
}

TEST(TaskPoolTest, TaskGetsItsThreadsFromItsPoolAndJoinsEachHandleOnce) {
  pmf::ObjectRef<CountingPool> pool(pmf::kAdopt, counting_pool_new(FALSE));
  // Has to outlive the task, which uses it as its lock; the test releases the task before it
  // clears the mutex.
  PmfRecMutex stream_lock;
  pmf_rec_mutex_init(&stream_lock);
  std::atomic<int> calls{0};
  TaskRef task(pmf::kAdopt, pmf_task_create(
                                [](gpointer data) {
                                  ++*static_cast<std::atomic<int> *>(data);
                                  std::this_thread::sleep_for(100us);
                                },
                                &calls));
  pmf_task_set_lock(task.get(), &stream_lock);
  pmf_task_set_pool(task.get(), PMF_TASK_POOL(pool.get()));

  // Odd rounds join and even rounds only stop, so the next start may come while the previous
  // thread is still on its way out. Both ways of restarting are run five times.
  for (int round = 0; round < 10; ++round) {
    ASSERT_TRUE(pmf_task_start(task.get()));
    ASSERT_TRUE(pmf_task_stop(task.get()));
    if (round % 2) {
      ASSERT_TRUE(pmf_task_join(task.get()));
      // After a join no thread is outstanding, so each handle pushed so far must have come back.
      EXPECT_EQ(pool->pushes, pool->joins);
    }
  }
  // Round 9 has already joined, so this repeats a join on an idle task: it must succeed without
  // handing the old handle back again.
  ASSERT_TRUE(pmf_task_join(task.get()));
  // The joins in rounds 1, 3, 5, 7 and 9 each end a thread, so each pair of rounds needs at least
  // one new one. A stopped task that is restarted in time may keep its thread, so the exact count
  // varies.
  EXPECT_GE(pool->pushes, 5);
  EXPECT_EQ(pool->pushes, pool->joins);
  EXPECT_EQ(pool->bad_handles, 0);

  task.reset();
  pmf_rec_mutex_clear(&stream_lock);
}

TEST(TaskPoolTest, TaskWhosePoolCannotMakeAThreadStaysStopped) {
  pmf::ObjectRef<CountingPool> pool(pmf::kAdopt, counting_pool_new(TRUE));
  PmfRecMutex stream_lock;
  pmf_rec_mutex_init(&stream_lock);
  TaskRef task(pmf::kAdopt, pmf_task_create([](gpointer) {}, nullptr));
  pmf_task_set_lock(task.get(), &stream_lock);
  pmf_task_set_pool(task.get(), PMF_TASK_POOL(pool.get()));

  PMF_EXPECT_WARNING(EXPECT_FALSE(pmf_task_start(task.get())));
  EXPECT_EQ(pmf_task_get_state(task.get()), PMF_TASK_STOPPED);
  EXPECT_FALSE(task->running);
  // A reference taken for the thread that never came must be given back; if it were kept, the
  // count would be 2.
  EXPECT_EQ(PMF_OBJECT_REFCOUNT_VALUE(task.get()), 1);
  // With no thread to wait for, the join succeeds at once, and the pool's join slot stays
  // untouched because no handle exists.
  EXPECT_TRUE(pmf_task_join(task.get()));
  EXPECT_EQ(pool->joins, 0);

  task.reset();
  pmf_rec_mutex_clear(&stream_lock);
}

// A pad's task that its pool gives no thread: the pool's reason reaches the bus as an error of
// the pad's element, so that an application learns why its pipeline does not stream.
TEST(TaskPoolTest, PadTaskWithoutAThreadReportsThePoolsReasonOnTheBus) {
  pmf::ObjectRef<CountingPool> pool(pmf::kAdopt, counting_pool_new(TRUE));
  pmf::ObjectRef<PmfElement> element(pmf::kAdopt,
                                     PMF_ELEMENT(pmf_object_ref_sink(pmf_bin_new("owner"))));
  // Kept as a plain pointer and not released by the test: the element it is added to holds the
  // pad.
  PmfPad *pad = pmf_pad_new("src", PMF_PAD_SRC);
  ASSERT_TRUE(pmf_element_add_pad(element.get(), pad));
  pmf::ObjectRef<PmfBus> bus(pmf::kAdopt, pmf_bus_new());
  pmf_element_set_bus(element.get(), bus.get());
  // The task gets the pool when it is made, as the application's sync handler gives it.
  pmf_bus_set_sync_handler(
      bus.get(),
      [](PmfBus *, PmfMessage *message, gpointer data) {
        // Other messages must pass on to the queue, or the error popped further down would never
        // get there.
        if (PMF_MESSAGE_TYPE(message) != PMF_MESSAGE_STREAM_STATUS)
          return PMF_BUS_PASS;
        const GValue *task = pmf_message_get_stream_status_object(message);
        pmf_task_set_pool(PMF_TASK(g_value_get_object(task)), static_cast<PmfTaskPool *>(data));
        // The status message has served its purpose once the task has its pool, so it is kept out
        // of the queue.
        return PMF_BUS_DROP;
      },
      pool.get());

  PMF_EXPECT_WARNING(EXPECT_FALSE(pmf_pad_start_task(
      pad, [](gpointer) {}, nullptr)));
  // A timeout of 0 does not wait, so the error must already be queued when pmf_pad_start_task
  // returns.
  pmf::MiniObjectRef<PmfMessage> error_message(
      pmf::kAdopt, pmf_bus_timed_pop_filtered(bus.get(), 0, PMF_MESSAGE_ERROR));
  ASSERT_TRUE(error_message);
  EXPECT_EQ(PMF_MESSAGE_SRC(error_message.get()), PMF_OBJECT(element.get()));
  GError *error = nullptr;
  gchar *debug = nullptr;
  pmf_message_parse_error(error_message.get(), &error, &debug);
  EXPECT_TRUE(g_error_matches(error, PMF_CORE_ERROR, PMF_CORE_ERROR_THREAD));
  EXPECT_STREQ(error->message, "Error creating thread: refused");
  // The message source is the element, so the debug text is what tells which of its pads failed.
  EXPECT_NE(strstr(debug, "owner:src"), nullptr) << debug;
  g_error_free(error);
  g_free(debug);
  EXPECT_EQ(pool->joins, 0);

  // The failed start must leave the pad in a state from which stopping still succeeds.
  EXPECT_TRUE(pmf_pad_stop_task(pad));
  // The handler holds the pool as a bare pointer, so it is removed while the pool is still alive.
  pmf_bus_set_sync_handler(bus.get(), nullptr, nullptr);
  pmf_element_set_bus(element.get(), nullptr);
}

// A pool class that sets none of the slots.
struct BarePool {
  PmfTaskPool parent;
};
struct BarePoolClass {
  PmfTaskPoolClass parent_class;
};
G_DEFINE_TYPE(BarePool, bare_pool, PMF_TYPE_TASK_POOL)
void bare_pool_class_init(BarePoolClass *klass) {
  // The slots must be cleared by hand, because the class starts as a copy of the base class and
  // would otherwise inherit its working functions.
  PmfTaskPoolClass *pool_class = PMF_TASK_POOL_CLASS(klass);
  pool_class->prepare = nullptr;
  pool_class->cleanup = nullptr;
  pool_class->push = nullptr;
  pool_class->join = nullptr;
}
void bare_pool_init(BarePool *) {}

// Prepare, join and cleanup do nothing without their slots; push alone has to report a failure, as
// its caller expects a thread.
TEST(TaskPoolTest, PoolWithoutSlotsCannotStartJobs) {
  PoolRef pool(pmf::kAdopt,
               PMF_TASK_POOL(pmf_object_ref_sink(g_object_new(bare_pool_get_type(), nullptr))));
  GError *error = nullptr;
  pmf_task_pool_prepare(pool.get(), &error);
  EXPECT_EQ(error, nullptr);
  // The same error variable is reused, which GError allows only while it is null; the check above
  // makes sure of that.
  EXPECT_EQ(pmf_task_pool_push(
                pool.get(), [](gpointer) {}, nullptr, &error),
            nullptr);
  ASSERT_NE(error, nullptr);
  EXPECT_TRUE(g_error_matches(error, G_THREAD_ERROR, G_THREAD_ERROR_AGAIN));
  g_error_free(error);
  pmf_task_pool_join(pool.get(), nullptr);
  pmf_task_pool_cleanup(pool.get());
}

TEST(TaskPoolTest, RefusesMissingArguments) {
  PoolRef pool(pmf::kAdopt, pmf_task_pool_new());
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_task_pool_push(
                                    nullptr, [](gpointer) {}, nullptr, nullptr),
                                nullptr));
  PMF_EXPECT_CRITICAL(
      EXPECT_EQ(pmf_task_pool_push(pool.get(), nullptr, nullptr, nullptr), nullptr));
  PMF_EXPECT_CRITICAL(pmf_task_pool_join(nullptr, nullptr));
  PMF_EXPECT_CRITICAL(pmf_task_pool_prepare(nullptr, nullptr));
}

}  // namespace
