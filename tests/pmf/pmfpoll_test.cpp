// Poll sets and timers: readiness, timeouts, waking by flushing, restart and control writes,
// descriptor conditions, signals during a wait, and misuse.

#include "tests/support/pmf_test_log.h"
#include "tests/support/pmf_test_threads.h"

#include <pmf/pmf.h>

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Exercises poll sets in two ways: from the test's own thread with zero or short timeouts, which
// look at state already there, and with a second thread that blocks in a wait while the test acts
// on the set. The threaded tests mostly follow one order: wait_in_thread counts and starts the
// waiter, let_it_block returns once that thread sleeps, the test then writes, flushes or restarts,
// and the future's get() joins the thread and gives its answer. The two helpers share the record
// behind waiters(). Sets are owned by PollPtr, while the PmfPollFD structs stay with the test and
// are passed again to ask about a descriptor.
struct PollDeleter {
  void operator()(PmfPoll *set) const { pmf_poll_free(set); }
};
using PollPtr = std::unique_ptr<PmfPoll, PollDeleter>;

// Both ends of a pipe, closed on destruction unless closed before.
class Pipe {
 public:
  // EXPECT rather than ASSERT, because a fatal assertion returns from its function, which a
  // constructor does not allow.
  Pipe() { EXPECT_EQ(pipe(fds_), 0); }
  Pipe(const Pipe &) = delete;
  Pipe &operator=(const Pipe &) = delete;
  ~Pipe() {
    close_read();
    close_write();
  }
  int read_end() const { return fds_[0]; }
  int write_end() const { return fds_[1]; }
  // The fatal assertion leaves just this helper; the calling test goes on, though it is marked as
  // failed.
  void put() { ASSERT_EQ(write(fds_[1], "x", 1), 1); }
  void take() {
    char byte;
    ASSERT_EQ(read(fds_[0], &byte, 1), 1);
  }
  void close_read() { close_end(0); }
  void close_write() { close_end(1); }

 private:
  void close_end(int end) {
    if (fds_[end] >= 0)
      close(fds_[end]);
    // Marking the end as closed makes a later close do nothing. Without it the destructor would
    // close the number again, which the system may have given to another descriptor by then.
    fds_[end] = -1;
  }
  int fds_[2] = {-1, -1};
};

// A wait with its answer and errno, as another thread runs it.
struct WaitOutcome {
  gint count;
  // Errno belongs to a thread, so it has to be carried back from the one that waited.
  int error;
};

// The threads started to wait that let_it_block has not waited for yet.
struct Waiters {
  std::mutex lock;
  int started = 0;         // guarded by lock
  std::vector<pid_t> ids;  // guarded by lock: of those started, the ones running
};

// The record is one for the whole process, so a thread started in one test and not waited for
// there would be counted in the next test's let_it_block.
Waiters &waiters() {
  static Waiters all;
  return all;
}

// Counts a waiting thread to be started; the thread calls waiter_running() first.
void waiter_starting() {
  std::lock_guard guard(waiters().lock);
  ++waiters().started;
}

// Runs on the waiting thread, since the id it records is that of its caller.
void waiter_running() {
  std::lock_guard guard(waiters().lock);
  waiters().ids.push_back(pmf::test::current_thread_id());
}

std::future<WaitOutcome> wait_in_thread(PmfPoll *set, PmfClockTime timeout) {
  // Counted before the thread exists. If the thread counted itself, let_it_block could run first,
  // find nothing started and return too early.
  waiter_starting();
  // The lambda keeps a plain pointer, so the set must outlive the thread. A future from std::async
  // joins in its destructor, and the tests declare it after the set, so it goes first. An endless
  // wait must therefore be ended before the test returns.
  return std::async(std::launch::async, [set, timeout] {
    waiter_running();
    // Cleared so that the errno handed back can be told from one left by earlier calls on this
    // thread.
    errno = 0;
    const gint count = pmf_poll_wait(set, timeout);
    return WaitOutcome{count, errno};
  });
}

// Waits until the threads started to wait since the last call sleep in their wait.
void let_it_block() {
  std::vector<pid_t> ids;
  EXPECT_TRUE(pmf::test::eventually([&ids] {
    std::lock_guard guard(waiters().lock);
    // With two threads started and one id recorded, 1 < 2 asks for another try. The lock is
    // dropped between tries, so the missing thread can add its id.
    if (static_cast<int>(waiters().ids.size()) < waiters().started)
      return false;
    // Taking the ids and zeroing the count under one lock makes the next call cover just the
    // threads started after this one.
    ids = std::exchange(waiters().ids, {});
    waiters().started = 0;
    return true;
  }));
  for (const pid_t id : ids) {
    // The helper reads the id through an atomic, as SignalsDoNotEndAWait passes one that another
    // thread fills in; here the id is already known and is wrapped to fit.
    const std::atomic<pid_t> tid{id};
    EXPECT_TRUE(pmf::test::wait_until_blocked(tid));
  }
}

// Makes a controllable set, so that a blocked wait on it can be flushed or restarted. The caller
// keeps the fd struct and uses it later to query the set.
PollPtr set_watching_read_end(const Pipe &pipe, PmfPollFD *fd) {
  PollPtr set(pmf_poll_new(TRUE));
  fd->fd = pipe.read_end();
  EXPECT_TRUE(pmf_poll_add_fd(set.get(), fd));
  EXPECT_TRUE(pmf_poll_fd_ctl_read(set.get(), fd, TRUE));
  return set;
}

TEST(PollTest, ReportsReadinessOfWatchedDescriptors) {
  Pipe pipe;
  PmfPollFD fd = PMF_POLL_FD_INIT;
  PollPtr set = set_watching_read_end(pipe, &fd);

  // A zero timeout makes the wait a probe: it answers at once with the number of ready
  // descriptors.
  EXPECT_EQ(pmf_poll_wait(set.get(), 0), 0);
  EXPECT_FALSE(pmf_poll_fd_can_read(set.get(), &fd));

  pipe.put();
  EXPECT_EQ(pmf_poll_wait(set.get(), 0), 1);
  EXPECT_TRUE(pmf_poll_fd_can_read(set.get(), &fd));
  EXPECT_FALSE(pmf_poll_fd_can_write(set.get(), &fd));
  EXPECT_FALSE(pmf_poll_fd_has_closed(set.get(), &fd));

  // Stops reporting once the descriptor is no longer watched for reading.
  EXPECT_TRUE(pmf_poll_fd_ctl_read(set.get(), &fd, FALSE));
  // The byte is still in the pipe, so the 0 comes from the dropped interest and not from a drained
  // pipe.
  EXPECT_EQ(pmf_poll_wait(set.get(), 0), 0);
  EXPECT_FALSE(pmf_poll_fd_can_read(set.get(), &fd));
}

TEST(PollTest, WakesWhenADescriptorBecomesReady) {
  Pipe pipe;
  PmfPollFD fd = PMF_POLL_FD_INIT;
  PollPtr set = set_watching_read_end(pipe, &fd);

  auto outcome = wait_in_thread(set.get(), PMF_CLOCK_TIME_NONE);
  let_it_block();
  // Written after the waiter sleeps, so the count of 1 comes from waking it and not from data
  // found on entry.
  pipe.put();
  EXPECT_EQ(outcome.get().count, 1);
  EXPECT_TRUE(pmf_poll_fd_can_read(set.get(), &fd));
}

TEST(PollTest, TimedWaitsAnswerZeroWhenTheTimeRunsOut) {
  Pipe pipe;
  PmfPollFD fd = PMF_POLL_FD_INIT;
  PollPtr fd_set = set_watching_read_end(pipe, &fd);
  PollPtr timer(pmf_poll_new_timer());
  PollPtr empty(pmf_poll_new(FALSE));

  // The three sets differ in what they sleep on: an idle descriptor, a timer, and a set with
  // neither descriptors nor control.
  for (PmfPoll *set : {fd_set.get(), timer.get(), empty.get()}) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(pmf_poll_wait(set, 30 * PMF_MSECOND), 0);
    // Checks the lower bound alone, so a slow machine cannot fail the test.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
  }
}

// Flushing ends a wait in progress, makes later waits fail at once, and can be turned off.
struct FlushCase {
  // Becomes the suffix of the test's name, so it must be unique among the cases and hold just
  // letters, digits and underscores.
  const char *name;
  // A maker instead of a finished set gives each run a fresh one, created when the test runs and
  // owned by it from then on.
  PmfPoll *(*make)();
};

class PollFlushTest : public testing::TestWithParam<FlushCase> {};

TEST_P(PollFlushTest, FlushingWakesAWaitAndRefusesWaitsUntilCleared) {
  PollPtr set(GetParam().make());
  ASSERT_TRUE(set);

  auto outcome = wait_in_thread(set.get(), PMF_CLOCK_TIME_NONE);
  let_it_block();
  pmf_poll_set_flushing(set.get(), TRUE);
  const WaitOutcome woken = outcome.get();
  EXPECT_EQ(woken.count, -1);
  EXPECT_EQ(woken.error, EBUSY);

  errno = 0;
  // A zero timeout would otherwise answer 0, so -1 with EBUSY tells a refused wait from one that
  // ran out of time.
  EXPECT_EQ(pmf_poll_wait(set.get(), 0), -1);
  EXPECT_EQ(errno, EBUSY);

  pmf_poll_set_flushing(set.get(), FALSE);
  // One wait that merely looks and one that sleeps both answer 0, so neither the refusal nor a
  // leftover wake-up outlasts the clearing.
  EXPECT_EQ(pmf_poll_wait(set.get(), 0), 0);
  EXPECT_EQ(pmf_poll_wait(set.get(), 10 * PMF_MSECOND), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Sets, PollFlushTest,
    testing::Values(FlushCase{"controllable", [] { return pmf_poll_new(TRUE); }},
                    FlushCase{"timer", [] { return pmf_poll_new_timer(); }},
                    FlushCase{"made_controllable",
                              [] {
                                PmfPoll *set = pmf_poll_new(FALSE);
                                // Control is added to an existing set here, and the case must then
                                // behave like the set that was created with it.
                                EXPECT_TRUE(pmf_poll_set_controllable(set, TRUE));
                                return set;
                              }}),
    [](const testing::TestParamInfo<FlushCase> &param_info) {
      return std::string(param_info.param.name);
    });

TEST(PollTest, SetThatIsNotControllableSeesFlushingAtItsNextWait) {
  PollPtr set(pmf_poll_new(FALSE));
  // Without control there is nothing to write to or read from, so both calls answer FALSE; the
  // flushing state is still kept and refuses the next wait.
  EXPECT_FALSE(pmf_poll_write_control(set.get()));
  EXPECT_FALSE(pmf_poll_read_control(set.get()));
  pmf_poll_set_flushing(set.get(), TRUE);
  errno = 0;
  EXPECT_EQ(pmf_poll_wait(set.get(), 0), -1);
  EXPECT_EQ(errno, EBUSY);
}

TEST(PollTest, RestartMakesAWaitSeeAnAddedDescriptor) {
  Pipe first, second;
  PmfPollFD fd1 = PMF_POLL_FD_INIT;
  PollPtr set = set_watching_read_end(first, &fd1);

  auto outcome = wait_in_thread(set.get(), PMF_CLOCK_TIME_NONE);
  let_it_block();
  PmfPollFD fd2 = PMF_POLL_FD_INIT;
  fd2.fd = second.read_end();
  ASSERT_TRUE(pmf_poll_add_fd(set.get(), &fd2));
  ASSERT_TRUE(pmf_poll_fd_ctl_read(set.get(), &fd2, TRUE));
  // The wait began when the set held the first pipe alone; the restart has it take up the changed
  // set and go on waiting.
  pmf_poll_restart(set.get());
  // The restart alone does not end the wait.
  EXPECT_EQ(outcome.wait_for(50ms), std::future_status::timeout);

  second.put();
  // The first pipe was not written to, so the count of 1 can come from the added descriptor alone.
  EXPECT_EQ(outcome.get().count, 1);
  EXPECT_TRUE(pmf_poll_fd_can_read(set.get(), &fd2));
  EXPECT_FALSE(pmf_poll_fd_can_read(set.get(), &fd1));
}

TEST(PollTest, RestartWithoutAWaiterLeavesTheNextWaitAlone) {
  PollPtr set(pmf_poll_new(TRUE));
  // No one is waiting, so the restart must leave nothing pending; a stored wake-up would show in
  // the next wait's answer.
  pmf_poll_restart(set.get());
  EXPECT_EQ(pmf_poll_wait(set.get(), 0), 0);
}

TEST(PollTest, TimerControlWakesEveryWaiterUntilReadBack) {
  PollPtr timer(pmf_poll_new_timer());
  auto first = wait_in_thread(timer.get(), PMF_CLOCK_TIME_NONE);
  auto second = wait_in_thread(timer.get(), PMF_CLOCK_TIME_NONE);
  let_it_block();

  ASSERT_TRUE(pmf_poll_write_control(timer.get()));
  // One write releases both threads because a wake-up stays pending until it is read back, which
  // is also why a wait started afterwards still answers 1.
  EXPECT_EQ(first.get().count, 1);
  EXPECT_EQ(second.get().count, 1);
  EXPECT_EQ(pmf_poll_wait(timer.get(), 0), 1);

  // Wake-ups add up: two writes need two reads.
  ASSERT_TRUE(pmf_poll_write_control(timer.get()));
  EXPECT_TRUE(pmf_poll_read_control(timer.get()));
  EXPECT_EQ(pmf_poll_wait(timer.get(), 0), 1);
  EXPECT_TRUE(pmf_poll_read_control(timer.get()));
  EXPECT_EQ(pmf_poll_wait(timer.get(), 10 * PMF_MSECOND), 0);
  EXPECT_FALSE(pmf_poll_read_control(timer.get()));
}

TEST(PollTest, ReportsHangUpErrorAndRoomToWrite) {
  Pipe hung_up, broken, open;
  PollPtr set(pmf_poll_new(TRUE));
  PmfPollFD reader = {hung_up.read_end(), -1};
  // Added without asking for reading or writing: an error on a descriptor is reported even when no
  // event was requested.
  PmfPollFD writer = {broken.write_end(), -1};
  PmfPollFD writable = {open.write_end(), -1};
  for (PmfPollFD *fd : {&reader, &writer, &writable}) {
    ASSERT_TRUE(pmf_poll_add_fd(set.get(), fd));
  }
  ASSERT_TRUE(pmf_poll_fd_ctl_read(set.get(), &reader, TRUE));
  ASSERT_TRUE(pmf_poll_fd_ctl_write(set.get(), &writable, TRUE));
  // For the reader, losing the peer is a hang-up; for the writer, losing the peer is an error.
  hung_up.close_write();
  broken.close_read();

  // The three are the hung-up reader, the broken writer and the open pipe, whose empty buffer has
  // room.
  EXPECT_EQ(pmf_poll_wait(set.get(), 0), 3);
  EXPECT_TRUE(pmf_poll_fd_has_closed(set.get(), &reader));
  EXPECT_FALSE(pmf_poll_fd_has_error(set.get(), &reader));
  EXPECT_TRUE(pmf_poll_fd_has_error(set.get(), &writer));
  EXPECT_TRUE(pmf_poll_fd_can_write(set.get(), &writable));
  EXPECT_FALSE(pmf_poll_fd_can_read(set.get(), &writable));
  EXPECT_FALSE(pmf_poll_fd_has_pri(set.get(), &writable));
}

TEST(PollTest, AddingTwiceKeepsOneEntryAndRemovedDescriptorsAreForgotten) {
  Pipe first, second;
  PmfPollFD fd1 = PMF_POLL_FD_INIT;
  PollPtr set = set_watching_read_end(first, &fd1);
  // A separate struct for the same descriptor, which shows that entries are matched by descriptor
  // and not by the struct's address.
  PmfPollFD again = {first.read_end(), -1};
  EXPECT_TRUE(pmf_poll_add_fd(set.get(), &again));
  PmfPollFD fd2 = {second.read_end(), -1};
  ASSERT_TRUE(pmf_poll_add_fd(set.get(), &fd2));
  ASSERT_TRUE(pmf_poll_fd_ctl_read(set.get(), &fd2, TRUE));
  first.put();
  second.put();
  // Two and not three, as the second add did not make another entry.
  EXPECT_EQ(pmf_poll_wait(set.get(), 0), 2);

  // Removing the first entry moves the second; it is still found.
  EXPECT_TRUE(pmf_poll_remove_fd(set.get(), &fd1));
  // The removal above took out the one entry that both structs stood for, so nothing is left to
  // remove.
  EXPECT_FALSE(pmf_poll_remove_fd(set.get(), &again));
  EXPECT_FALSE(pmf_poll_fd_can_read(set.get(), &fd1));
  EXPECT_FALSE(pmf_poll_fd_ctl_read(set.get(), &fd1, TRUE));
  // The first pipe still holds its unread byte, yet just the second is counted.
  EXPECT_EQ(pmf_poll_wait(set.get(), 0), 1);
  EXPECT_TRUE(pmf_poll_fd_can_read(set.get(), &fd2));
  pmf_poll_fd_ignored(set.get(), &fd2);
  // The second pipe's byte is unread as well, so it is reported again after the ignored call.
  EXPECT_EQ(pmf_poll_wait(set.get(), 0), 1);
  EXPECT_TRUE(pmf_poll_fd_can_read(set.get(), &fd2));
}

TEST(PollTest, ASecondWaiterOnADescriptorSetIsRefused) {
  PollPtr set(pmf_poll_new(TRUE));
  auto outcome = wait_in_thread(set.get(), PMF_CLOCK_TIME_NONE);
  let_it_block();
  // EPERM marks the second waiter as misuse, unlike the EBUSY of a flushing set.
  PMF_EXPECT_WARNING({
    errno = 0;
    EXPECT_EQ(pmf_poll_wait(set.get(), 0), -1);
    EXPECT_EQ(errno, EPERM);
  });
  // The first thread still waits without a limit and has to be released before get(). Its EBUSY
  // shows that the refused call did not end its wait.
  pmf_poll_set_flushing(set.get(), TRUE);
  EXPECT_EQ(outcome.get().error, EBUSY);
}

// An empty handler is needed: by default SIGUSR1 ends the process, and an ignored signal would not
// interrupt the wait.
void ignore_signal(int) {}

TEST(PollTest, SignalsDoNotEndAWait) {
  struct sigaction action = {};
  action.sa_handler = ignore_signal;  // no SA_RESTART: ppoll fails with EINTR
  struct sigaction previous = {};
  ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);

  PollPtr set(pmf_poll_new(TRUE));
  std::promise<pthread_t> waiter_thread;
  std::atomic<pid_t> waiter_id{0};
  auto outcome = std::async(std::launch::async, [&] {
    // Stored before the promise is fulfilled, so the id is set by the time the test gets the
    // thread handle. The handle is needed to send the signal, the id to see whether the thread
    // sleeps.
    waiter_id = pmf::test::current_thread_id();
    waiter_thread.set_value(pthread_self());
    return pmf_poll_wait(set.get(), PMF_CLOCK_TIME_NONE);
  });
  const pthread_t waiter = waiter_thread.get_future().get();
  // Each signal comes while the wait blocks, the first and the ones after it was interrupted.
  for (int i = 0; i < 3; ++i) {
    // Signals of one kind do not queue, so one sent before the last was handled could merge with
    // it. Waiting for sleep makes each of the three interrupt a wait.
    EXPECT_TRUE(pmf::test::wait_until_blocked(waiter_id));
    pthread_kill(waiter, SIGUSR1);
  }
  EXPECT_EQ(outcome.wait_for(50ms), std::future_status::timeout);
  pmf_poll_set_flushing(set.get(), TRUE);
  EXPECT_EQ(outcome.get(), -1);
  // Restored after the thread has been joined, so the test's signals cannot meet the default
  // action.
  sigaction(SIGUSR1, &previous, nullptr);
}

TEST(PollTest, RefusesMissingArguments) {
  PollPtr set(pmf_poll_new(TRUE));
  PmfPollFD unset = PMF_POLL_FD_INIT;
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_poll_wait(nullptr, 0), -1));
  PMF_EXPECT_CRITICAL(EXPECT_FALSE(pmf_poll_add_fd(set.get(), nullptr)));
  // The struct's descriptor is still -1, which stands for no descriptor and cannot be added.
  PMF_EXPECT_CRITICAL(EXPECT_FALSE(pmf_poll_add_fd(set.get(), &unset)));
  PMF_EXPECT_CRITICAL(EXPECT_FALSE(pmf_poll_fd_can_read(nullptr, &unset)));
  PMF_EXPECT_CRITICAL(pmf_poll_set_flushing(nullptr, TRUE));
  // Called directly, because unique_ptr skips its deleter for a null pointer.
  PMF_EXPECT_CRITICAL(pmf_poll_free(nullptr));
  pmf_poll_fd_init(&unset);
  EXPECT_EQ(unset.fd, -1);
}

}  // namespace
