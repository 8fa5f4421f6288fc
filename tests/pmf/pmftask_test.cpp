// Tasks: the loop under the stream lock, pausing, stopping and joining from outside and from
// inside, restarts, thread callbacks, pools, priority, and misuse.

#include "tests/support/pmf_test_bound.h"
#include "tests/support/pmf_test_log.h"

#include <pmf/cxx/lock.h>
#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace {

using namespace std::chrono_literals;
using TaskRef = pmf::ObjectRef<PmfTask>;

// Waits up to five seconds for |condition|.
bool eventually(const std::function<bool()> &condition) {
  const auto end = std::chrono::steady_clock::now() + pmf::test::bound(5s);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end)
      return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// A task over a stream lock, calling |step| (or only counting) on every round.
class TaskTest : public testing::Test {
 protected:
  TaskTest() {
    pmf_rec_mutex_init(&stream_lock_);
    task_ = TaskRef(pmf::kAdopt, pmf_task_create(run, this));
    pmf_task_set_lock(task_.get(), &stream_lock_);
  }
  ~TaskTest() override {
    if (task_)
      pmf_task_join(task_.get());
    task_.reset();
    pmf_rec_mutex_clear(&stream_lock_);
  }

  static void run(gpointer data) {
    auto *self = static_cast<TaskTest *>(data);
    ++self->calls_;
    if (self->step_)
      self->step_();
    else
      std::this_thread::sleep_for(100us);
  }

  // The number of calls once the function is known not to run (the stream lock taken once).
  int settled_calls() {
    pmf_rec_mutex_lock(&stream_lock_);
    const int calls = calls_;
    pmf_rec_mutex_unlock(&stream_lock_);
    return calls;
  }

  bool calls_reach(int count) {
    return eventually([&] { return calls_ >= count; });
  }

  PmfRecMutex stream_lock_;
  TaskRef task_;
  std::atomic<int> calls_{0};
  std::function<void()> step_;
};

TEST_F(TaskTest, CallsItsFunctionRepeatedlyAndOnlyUnderTheStreamLock) {
  EXPECT_EQ(pmf_task_get_state(task_.get()), PMF_TASK_STOPPED);
  step_ = [this] {
    EXPECT_EQ(pmf_task_get_state(task_.get()), PMF_TASK_STARTED);
    // The lock is held here by this thread, so no other thread can take it.
    std::thread other([this] { EXPECT_FALSE(pmf_rec_mutex_trylock(&stream_lock_)); });
    other.join();
  };
  ASSERT_TRUE(pmf_task_start(task_.get()));
  ASSERT_TRUE(calls_reach(3));

  // While another thread holds the stream lock the function does not run.
  pmf_rec_mutex_lock(&stream_lock_);
  const int held_at = calls_;
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(calls_, held_at);
  pmf_rec_mutex_unlock(&stream_lock_);
  EXPECT_TRUE(calls_reach(held_at + 3));

  // Stopped as an element stops its task, under the stream lock: no call is under way then,
  // and the next finds the task stopped. (A call already running when another thread stops
  // the task without the lock sees it stopped.)
  pmf_rec_mutex_lock(&stream_lock_);
  EXPECT_TRUE(pmf_task_stop(task_.get()));
  pmf_rec_mutex_unlock(&stream_lock_);
  EXPECT_TRUE(pmf_task_join(task_.get()));
  const int stopped_at = calls_;
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(calls_, stopped_at);
  EXPECT_EQ(pmf_task_get_state(task_.get()), PMF_TASK_STOPPED);
  EXPECT_FALSE(task_->running);
}

TEST_F(TaskTest, PausedTaskDoesNotCallItsFunctionUntilStartedAgain) {
  ASSERT_TRUE(pmf_task_start(task_.get()));
  ASSERT_TRUE(calls_reach(3));
  ASSERT_TRUE(pmf_task_pause(task_.get()));
  EXPECT_EQ(pmf_task_get_state(task_.get()), PMF_TASK_PAUSED);
  const int paused_at = settled_calls();
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(calls_, paused_at);
  EXPECT_TRUE(task_->running);

  ASSERT_TRUE(pmf_task_start(task_.get()));
  EXPECT_TRUE(calls_reach(paused_at + 3));
}

TEST_F(TaskTest, PausingAStoppedTaskGivesItAThreadThatWaits) {
  ASSERT_TRUE(pmf_task_pause(task_.get()));
  EXPECT_TRUE(eventually([&] {
    pmf::MutexGuard guard(pmf::object_lock(task_.get()));
    return task_->thread != nullptr;
  }));
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(calls_, 0);
  ASSERT_TRUE(pmf_task_start(task_.get()));
  EXPECT_TRUE(calls_reach(1));
}

// The function changes its own task's state on its third call: the call count shows it is
// not called again until the state is changed back from outside.
class OwnStateTest : public TaskTest, public testing::WithParamInterface<PmfTaskState> {};

TEST_P(OwnStateTest, FunctionChangesTheStateOfItsOwnTask) {
  step_ = [this] {
    if (calls_ == 3) {
      EXPECT_TRUE(pmf_task_set_state(task_.get(), GetParam()));
    }
  };
  ASSERT_TRUE(pmf_task_start(task_.get()));
  ASSERT_TRUE(calls_reach(3));
  EXPECT_TRUE(eventually([&] { return pmf_task_get_state(task_.get()) == GetParam(); }));
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(calls_, 3);

  ASSERT_TRUE(pmf_task_start(task_.get()));
  EXPECT_TRUE(calls_reach(5));
  EXPECT_TRUE(pmf_task_join(task_.get()));
}

INSTANTIATE_TEST_SUITE_P(States, OwnStateTest, testing::Values(PMF_TASK_STOPPED, PMF_TASK_PAUSED),
                         [](const testing::TestParamInfo<PmfTaskState> &param_info) {
                           return param_info.param == PMF_TASK_STOPPED ? "stop" : "pause";
                         });

TEST_F(TaskTest, JoiningFromItsOwnThreadIsRefused) {
  step_ = [this] {
    PMF_EXPECT_WARNING(EXPECT_FALSE(pmf_task_join(task_.get())));
    pmf_task_stop(task_.get());
  };
  ASSERT_TRUE(pmf_task_start(task_.get()));
  ASSERT_TRUE(calls_reach(1));
  EXPECT_TRUE(pmf_task_join(task_.get()));
  EXPECT_EQ(calls_, 1);
}

TEST_F(TaskTest, JoinStopsARunningTask) {
  ASSERT_TRUE(pmf_task_start(task_.get()));
  ASSERT_TRUE(calls_reach(2));
  EXPECT_TRUE(pmf_task_join(task_.get()));
  EXPECT_EQ(pmf_task_get_state(task_.get()), PMF_TASK_STOPPED);
  EXPECT_EQ(task_->thread, nullptr);
  // Joining a joined task is harmless.
  EXPECT_TRUE(pmf_task_join(task_.get()));
}

// Counts the thread callbacks and checks they come from the task's thread.
struct ThreadLog {
  std::atomic<int> entered{0};
  std::atomic<int> left{0};
  std::atomic<int> notified{0};
  std::atomic<int> foreign{0};
};

void on_enter(PmfTask *task, GThread *thread, gpointer data) {
  auto *log = static_cast<ThreadLog *>(data);
  if (thread != g_thread_self() || task->thread != thread)
    ++log->foreign;
  ++log->entered;
}

void on_leave(PmfTask *, GThread *thread, gpointer data) {
  auto *log = static_cast<ThreadLog *>(data);
  if (thread != g_thread_self())
    ++log->foreign;
  ++log->left;
}

void on_notify(gpointer data) {
  ++static_cast<ThreadLog *>(data)->notified;
}

PmfTaskThreadCallbacks thread_callbacks() {
  PmfTaskThreadCallbacks callbacks = {};
  callbacks.enter_thread = on_enter;
  callbacks.leave_thread = on_leave;
  return callbacks;
}

TEST_F(TaskTest, ThreadCallbacksBracketEveryThreadAndRestartsStayBalanced) {
  ThreadLog log;
  PmfTaskThreadCallbacks callbacks = thread_callbacks();
  pmf_task_set_thread_callbacks(task_.get(), &callbacks, &log, on_notify);

  // Stopping and starting again without joining may reuse the thread that is leaving.
  for (int round = 0; round < 50; ++round) {
    ASSERT_TRUE(pmf_task_start(task_.get()));
    if (round % 2)
      std::this_thread::sleep_for(100us);
    ASSERT_TRUE(pmf_task_stop(task_.get()));
    if (round % 5 == 0) {
      ASSERT_TRUE(pmf_task_join(task_.get()));
    }
  }
  ASSERT_TRUE(pmf_task_join(task_.get()));
  EXPECT_GE(log.entered, 1);
  EXPECT_EQ(log.entered, log.left);
  EXPECT_EQ(log.foreign, 0);

  // Replacing the callbacks releases the former data; finalizing releases the last.
  ThreadLog second;
  pmf_task_set_thread_callbacks(task_.get(), &callbacks, &second, on_notify);
  EXPECT_EQ(log.notified, 1);
  task_.reset();
  EXPECT_EQ(second.notified, 1);
}

TEST_F(TaskTest, TaskStoppedAndReleasedWithoutJoinEndsCleanly) {
  step_ = [] { std::this_thread::sleep_for(5ms); };
  ASSERT_TRUE(pmf_task_start(task_.get()));
  ASSERT_TRUE(calls_reach(1));
  ASSERT_TRUE(pmf_task_stop(task_.get()));
  // The thread holds the last reference now and releases the task itself.
  GWeakRef weak;
  g_weak_ref_init(&weak, task_.get());
  task_.reset();
  EXPECT_TRUE(eventually([&] {
    GObject *alive = static_cast<GObject *>(g_weak_ref_get(&weak));
    if (alive)
      g_object_unref(alive);
    return alive == nullptr;
  }));
  g_weak_ref_clear(&weak);
}

TEST_F(TaskTest, PriorityAppliesToTheServingThread) {
  std::atomic<int> nice{-100};
  step_ = [&] { nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())); };
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  pmf_task_set_priority(task_.get(), G_THREAD_PRIORITY_LOW);
  ASSERT_TRUE(pmf_task_start(task_.get()));
  EXPECT_TRUE(eventually([&] { return nice == 10; }));
  // Raising it needs a privilege: the thread either gets it or keeps what it had.
  pmf_task_set_priority(task_.get(), G_THREAD_PRIORITY_URGENT);
  G_GNUC_END_IGNORE_DEPRECATIONS
  const int calls = calls_;
  ASSERT_TRUE(calls_reach(calls + 2));
  EXPECT_TRUE(nice == -10 || nice == 10) << nice;
  EXPECT_TRUE(pmf_task_join(task_.get()));
}

TEST_F(TaskTest, ChangingTheStreamLockOfARunningTaskIsRefused) {
  ASSERT_TRUE(pmf_task_start(task_.get()));
  PmfRecMutex other;
  pmf_rec_mutex_init(&other);
  PMF_EXPECT_WARNING(pmf_task_set_lock(task_.get(), &other));
  EXPECT_EQ(PMF_TASK_GET_LOCK(task_.get()), &stream_lock_);
  pmf_rec_mutex_clear(&other);
}

TEST(TaskLockTest, StartingWithoutAStreamLockIsRefused) {
  TaskRef task(pmf::kAdopt, pmf_task_create([](gpointer) {}, nullptr));
  PMF_EXPECT_WARNING(EXPECT_FALSE(pmf_task_start(task.get())));
  PMF_EXPECT_WARNING(EXPECT_FALSE(pmf_task_pause(task.get())));
  EXPECT_EQ(pmf_task_get_state(task.get()), PMF_TASK_STOPPED);
  EXPECT_TRUE(pmf_task_stop(task.get()));
  EXPECT_TRUE(pmf_task_join(task.get()));
}

TEST(TaskArgumentsTest, RefusesMissingArguments) {
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_task_create(nullptr, nullptr), nullptr));
  PMF_EXPECT_CRITICAL(EXPECT_FALSE(pmf_task_start(nullptr)));
  PMF_EXPECT_CRITICAL(EXPECT_FALSE(pmf_task_join(nullptr)));
  PMF_EXPECT_CRITICAL(pmf_task_set_lock(nullptr, nullptr));
  TaskRef task(pmf::kAdopt, pmf_task_create([](gpointer) {}, nullptr));
  PMF_EXPECT_CRITICAL(EXPECT_FALSE(pmf_task_set_state(task.get(), static_cast<PmfTaskState>(3))));
  PMF_EXPECT_CRITICAL(pmf_task_set_pool(task.get(), nullptr));
  PMF_EXPECT_CRITICAL(pmf_task_set_thread_callbacks(task.get(), nullptr, nullptr, nullptr));
}

}  // namespace
