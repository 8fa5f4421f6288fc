// The bus: queue order, filtered and timed pops, posts from many threads, the sync handler
// (pass, drop, async), flushing, watches on a main context, the signal watch, sync-message
// emission and polling.

#include "tests/support/pmf_test_bound.h"
#include "tests/support/pmf_test_log.h"

#include <pmf/cxx/lock.h>
#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>
#include <pmf/pmfstructure.h>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using BusRef = pmf::ObjectRef<PmfBus>;
using ObjRef = pmf::ObjectRef<PmfObject>;
using MsgRef = pmf::MiniObjectRef<PmfMessage>;

// Drives a PmfBus through its C calls, with a fixture that gives a test a fresh bus and a private
// main context. Messages carry an integer "index" field, written by numbered() and read back by
// index_of(), so that order can be checked after they have crossed the queue, a sync handler or a
// watch. Tests pop directly, or call iterate_until() to let a watch on the context deliver, and
// they join posting threads before reading what those threads wrote without a lock. Records such
// as SyncProbe, Delivery and SignalLog live on the test's stack and reach the callbacks as user
// data, so no callback may run once its record is gone.
constexpr guint kAny = static_cast<guint>(PMF_MESSAGE_ANY);

// Every single message type.
std::vector<PmfMessageType> all_types() {
  std::vector<PmfMessageType> types;
  // Shifts a single bit from EOS up to QOS, both included, so it takes each bit between the two to
  // be a type. The position in the result also serves as a message's index in
  // PostsFromManyThreads.
  for (guint bit = PMF_MESSAGE_EOS; bit <= PMF_MESSAGE_QOS; bit <<= 1)
    types.push_back(static_cast<PmfMessageType>(bit));
  return types;
}

// A message of |type| numbered |index|, from |src|.
PmfMessage *numbered(PmfMessageType type, gint index, PmfObject *src = nullptr) {
  // The structure's arguments are triples of field name, type and value, and the null ends that
  // list. Tests pass the new message straight to pmf_bus_post() and keep no reference of their
  // own.
  return pmf_message_new_custom(type, src,
                                pmf_structure_new("probe", "index", G_TYPE_INT, index, nullptr));
}

gint index_of(PmfMessage *message) {
  // The numbers in use start at 0, so a message without an "index" field yields -1 and fails the
  // comparison instead of passing for the first one.
  gint index = -1;
  pmf_structure_get_int(pmf_message_get_structure(message), "index", &index);
  return index;
}

// Each test gets a bus and its own main context, pushed as the thread default so that
// watches and polls of the test run there.
class BusTest : public testing::Test {
 protected:
  // The thread default belongs to the thread that runs the test. Threads started by a test do not
  // inherit it, so watches have to be added from the test's own thread to land on this context.
  void SetUp() override {
    context_ = g_main_context_new();
    g_main_context_push_thread_default(context_);
  }
  void TearDown() override {
    // The bus goes first, while its context still exists. The loop after it does not block and
    // ends at the first iteration that dispatches nothing.
    bus_.reset();
    // Let sources removed during the test go.
    while (g_main_context_iteration(context_, FALSE)) {
    }
    // The pop has to come from the thread that pushed, and before the fixture gives up its own
    // reference.
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }

  // Iterates the test's context until |done| holds; fails after 10 s.
  template <typename Pred>
  void iterate_until(Pred done) {
    // Monotonic time counts microseconds and does not jump with the wall clock, so the deadline
    // can be compared directly.
    const gint64 deadline = g_get_monotonic_time() + pmf::test::bound_us(10 * G_USEC_PER_SEC);
    while (!done()) {
      // A fatal assertion returns from this helper alone, which is why it returns void; the
      // calling test carries on after a timeout.
      ASSERT_LT(g_get_monotonic_time(), deadline) << "timed out";
      // A non-blocking iteration lets the condition and the deadline be checked again even when
      // nothing arrives. The short sleep keeps the loop from spinning.
      g_main_context_iteration(context_, FALSE);
      g_usleep(200);
    }
  }

  // Adopting takes over the reference that pmf_bus_new() returns without adding one, which is why
  // the first test finds a count of 1.
  BusRef bus_{pmf::kAdopt, pmf_bus_new()};
  GMainContext *context_ = nullptr;
};

TEST_F(BusTest, NewBusIsOwnedNotFloating) {
  EXPECT_FALSE(g_object_is_floating(bus_.get()));
  EXPECT_EQ(PMF_OBJECT_REFCOUNT_VALUE(bus_.get()), 1);
}

TEST_F(BusTest, QueueKeepsOrder) {
  // On an empty queue, peek and pop give null at once; neither waits for a post.
  EXPECT_FALSE(pmf_bus_have_pending(bus_.get()));
  EXPECT_EQ(pmf_bus_peek(bus_.get()), nullptr);
  EXPECT_EQ(pmf_bus_pop(bus_.get()), nullptr);

  for (gint i = 0; i < 3; i++) {
    EXPECT_TRUE(pmf_bus_post(bus_.get(), numbered(PMF_MESSAGE_ELEMENT, i)));
  }
  EXPECT_TRUE(pmf_bus_have_pending(bus_.get()));

  // Peek returns a reference of its own and leaves the message at the head, so the loop below
  // still starts with index 0 and pops 0, 1, 2.
  MsgRef peeked(pmf::kAdopt, pmf_bus_peek(bus_.get()));
  EXPECT_EQ(index_of(peeked.get()), 0);
  for (gint i = 0; i < 3; i++) {
    MsgRef popped(pmf::kAdopt, pmf_bus_pop(bus_.get()));
    ASSERT_NE(popped.get(), nullptr);
    EXPECT_EQ(index_of(popped.get()), i);
  }
  EXPECT_FALSE(pmf_bus_have_pending(bus_.get()));
}

// Messages of the |queued| types wait on the bus; a reader asks for the types of |mask|
// within |timeout| and gets the first of |expected| type (PMF_MESSAGE_UNKNOWN: nothing),
// leaving |remaining| messages queued.
struct ReadCase {
  const gchar *name;
  std::vector<PmfMessageType> queued;
  // An or of message types. It is a plain integer because or-ing enumerators gives an integer;
  // check_read() casts it back.
  guint mask;
  // In nanoseconds. Zero does not wait, and PMF_CLOCK_TIME_NONE waits without a limit.
  PmfClockTime timeout;
  PmfMessageType expected;
  // Rows that leave this out expect an empty queue afterwards.
  guint remaining = 0;
};

// Queues |read|'s messages, runs |reader| and checks what it returned and left.
template <typename Reader>
void check_read(PmfBus *bus, const ReadCase &read, Reader reader) {
  SCOPED_TRACE(read.name);
  for (PmfMessageType type : read.queued)
    pmf_bus_post(bus, numbered(type, 0));
  // The clock starts after the posts, so that the reader's time alone is measured.
  const gint64 start = g_get_monotonic_time();
  MsgRef got(pmf::kAdopt, reader(static_cast<PmfMessageType>(read.mask), read.timeout));
  if (read.expected == PMF_MESSAGE_UNKNOWN) {
    EXPECT_EQ(got.get(), nullptr);
    // A reader that comes back with nothing must have used up its whole timeout: 5 ms is 5,000,000
    // ns, which divided by 1000 gives at least 5000 µs. An unlimited wait has no such bound and is
    // left out.
    if (PMF_CLOCK_TIME_IS_VALID(read.timeout)) {
      EXPECT_GE(g_get_monotonic_time() - start, gint64(read.timeout / 1000));
    }
  } else {
    ASSERT_NE(got.get(), nullptr);
    EXPECT_EQ(PMF_MESSAGE_TYPE(got.get()), read.expected);
  }
  guint remaining = 0;
  // The condition declares the reference, so a popped message is released at the end of its round
  // and null ends the loop. Draining also clears the bus for the next row, since the rows share
  // one.
  while (MsgRef left{pmf::kAdopt, pmf_bus_pop(bus)})
    remaining++;
  EXPECT_EQ(remaining, read.remaining);
}

TEST_F(BusTest, TimedPopFiltered) {
  // A filtered pop takes messages from the head and drops those outside the mask until one
  // matches. In "skips and drops others" STATE_CHANGED is dropped, ERROR is returned and EOS
  // stays, so 1 remains. In "mask of two" ELEMENT is dropped and WARNING wins because it was
  // queued before ERROR, whatever the order in the mask. Without a match the whole queue is gone.
  const ReadCase cases[] = {
      {"first of any", {PMF_MESSAGE_EOS, PMF_MESSAGE_TAG}, kAny, 0, PMF_MESSAGE_EOS, 1},
      {"skips and drops others",
       {PMF_MESSAGE_STATE_CHANGED, PMF_MESSAGE_ERROR, PMF_MESSAGE_EOS},
       PMF_MESSAGE_ERROR,
       0,
       PMF_MESSAGE_ERROR,
       1},
      {"mask of two",
       {PMF_MESSAGE_ELEMENT, PMF_MESSAGE_WARNING, PMF_MESSAGE_ERROR},
       PMF_MESSAGE_ERROR | PMF_MESSAGE_WARNING,
       10 * PMF_MSECOND,
       PMF_MESSAGE_WARNING,
       1},
      {"no match drops all",
       {PMF_MESSAGE_STATE_CHANGED, PMF_MESSAGE_TAG},
       PMF_MESSAGE_ERROR | PMF_MESSAGE_EOS,
       0,
       PMF_MESSAGE_UNKNOWN,
       0},
      {"empty, short wait", {}, kAny, 5 * PMF_MSECOND, PMF_MESSAGE_UNKNOWN, 0},
  };
  for (const ReadCase &read : cases)
    check_read(bus_.get(), read, [&](PmfMessageType mask, PmfClockTime timeout) {
      // The order of arguments differs: check_read() passes mask then timeout, while this call
      // wants the timeout first.
      return pmf_bus_timed_pop_filtered(bus_.get(), timeout, mask);
    });
}

TEST_F(BusTest, TimedPopWaitsAtMostItsTimeout) {
  const gint64 start = g_get_monotonic_time();
  EXPECT_EQ(pmf_bus_timed_pop(bus_.get(), 30 * PMF_MSECOND), nullptr);
  const gint64 waited = g_get_monotonic_time() - start;
  // The lower bound is the timeout itself, 30 ms as 30,000 µs. The upper bound of 5 s is loose, so
  // that a busy machine does not fail the test.
  EXPECT_GE(waited, 30 * 1000);
  EXPECT_LT(waited, 5 * G_USEC_PER_SEC);
}

TEST_F(BusTest, TimedPopWakesOnPostFromAnotherThread) {
  // The delay gives the reader time to block before the post arrives. If it has not blocked by
  // then, the message is simply found in the queue and the test still passes.
  std::thread poster([bus = bus_.get()] {
    g_usleep(20 * 1000);
    pmf_bus_post(bus, pmf_message_new_eos(nullptr));
  });
  // With no time limit, a missed wake-up shows as a hang rather than as a failed expectation.
  MsgRef popped(pmf::kAdopt,
                pmf_bus_timed_pop_filtered(bus_.get(), PMF_CLOCK_TIME_NONE, PMF_MESSAGE_EOS));
  poster.join();
  ASSERT_NE(popped.get(), nullptr);
  EXPECT_EQ(PMF_MESSAGE_TYPE(popped.get()), PMF_MESSAGE_EOS);
}

// Several threads post every kind of message; the reader sees each thread's messages in the
// order that thread posted them, and a filtered reader sees exactly the kinds it asked for.
TEST_F(BusTest, PostsFromManyThreads) {
  constexpr int kThreads = 4;
  const std::vector<PmfMessageType> types = all_types();
  std::vector<ObjRef> sources;
  for (int t = 0; t < kThreads; t++) {
    const std::string name = "poster" + std::to_string(t);
    // Sinking claims a floating reference, so that what the list adopts is an owned one. The
    // sources have to outlive the messages, whose source pointers are used as map keys below.
    sources.emplace_back(pmf::kAdopt, PMF_OBJECT(pmf_object_ref_sink(g_object_new(
                                          PMF_TYPE_OBJECT, "name", name.c_str(), nullptr))));
  }
  // Returns the threads while they are still posting, so that the caller reads concurrently and
  // joins later. The source pointer is copied into each thread because the loop variable changes
  // under a captured reference.
  auto post_all = [&] {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++)
      threads.emplace_back([&, src = sources[t].get()] {
        for (std::size_t i = 0; i < types.size(); i++) {
          ASSERT_TRUE(pmf_bus_post(bus_.get(), numbered(types[i], gint(i), src)));
        }
      });
    return threads;
  };

  // Everything, in each thread's order.
  std::vector<std::thread> threads = post_all();
  std::map<PmfObject *, gint> last;
  // Reads exactly as many messages as are posted. As the indices of one source must rise strictly
  // and cannot exceed the list of types, reaching this count also means that none is lost or
  // doubled.
  for (std::size_t n = 0; n < kThreads * types.size(); n++) {
    MsgRef message(pmf::kAdopt, pmf_bus_timed_pop(bus_.get(), pmf::test::bound(10 * PMF_SECOND)));
    ASSERT_NE(message.get(), nullptr);
    const gint index = index_of(message.get());
    EXPECT_EQ(PMF_MESSAGE_TYPE(message.get()), types[index]);
    // The first message of a source inserts its index. Later ones leave the entry alone and get an
    // iterator to the last index seen, which is compared and then updated.
    auto [previous, first] = last.try_emplace(PMF_MESSAGE_SRC(message.get()), index);
    if (!first) {
      EXPECT_GT(index, previous->second);
      previous->second = index;
    }
  }
  for (std::thread &thread : threads)
    thread.join();
  EXPECT_FALSE(pmf_bus_have_pending(bus_.get()));

  // Only errors and ends of stream; the rest is dropped on the way.
  const auto mask = static_cast<PmfMessageType>(PMF_MESSAGE_ERROR | PMF_MESSAGE_EOS);
  threads = post_all();
  // Each of the 4 threads posts one error and one end of stream, so 8 messages match.
  for (int n = 0; n < kThreads * 2; n++) {
    MsgRef message(pmf::kAdopt,
                   pmf_bus_timed_pop_filtered(bus_.get(), pmf::test::bound(10 * PMF_SECOND), mask));
    ASSERT_NE(message.get(), nullptr);
    EXPECT_TRUE(PMF_MESSAGE_TYPE(message.get()) & mask);
  }
  for (std::thread &thread : threads)
    thread.join();
  // The threads have finished, so a pop without waiting is conclusive: it drops what was queued
  // behind the last match and finds nothing more.
  EXPECT_EQ(pmf_bus_timed_pop_filtered(bus_.get(), 0, mask), nullptr);
}

// Has no lock: the handler writes it in the posting thread, and tests that look at it do so after
// joining that thread or after posting themselves.
struct SyncProbe {
  PmfBusSyncReply reply = PMF_BUS_PASS;
  GThread *thread = nullptr;
  int calls = 0;
};

PmfBusSyncReply probe_handler(PmfBus *, PmfMessage *, gpointer data) {
  auto *probe = static_cast<SyncProbe *>(data);
  probe->thread = g_thread_self();
  probe->calls++;
  return probe->reply;
}

TEST_F(BusTest, SyncHandlerRunsInThePostingThreadAndDecides) {
  struct Row {
    PmfBusSyncReply reply;
    bool queued;
  };
  for (const Row row : {Row{PMF_BUS_PASS, true}, Row{PMF_BUS_DROP, false}}) {
    SCOPED_TRACE(row.reply);
    SyncProbe probe;
    probe.reply = row.reply;
    // The handler is cleared at the end of the row, because a second one would be refused while
    // the first is set and because the probe dies with the row.
    pmf_bus_set_sync_handler(bus_.get(), probe_handler, &probe);
    GThread *poster_thread = nullptr;
    std::thread poster([&] {
      poster_thread = g_thread_self();
      // A message that the handler drops still counts as posted, so TRUE is expected for both
      // replies.
      EXPECT_TRUE(pmf_bus_post(bus_.get(), pmf_message_new_eos(nullptr)));
    });
    poster.join();
    EXPECT_EQ(probe.calls, 1);
    EXPECT_EQ(probe.thread, poster_thread);
    MsgRef popped(pmf::kAdopt, pmf_bus_pop(bus_.get()));
    EXPECT_EQ(popped.get() != nullptr, row.queued);
    pmf_bus_set_sync_handler(bus_.get(), nullptr, nullptr);
  }
}

TEST_F(BusTest, SyncHandlerIsNotReplacedSilently) {
  SyncProbe first, second;
  pmf_bus_set_sync_handler(bus_.get(), probe_handler, &first);
  // The refused call leaves the first handler in place, as the counts 1 and 0 show. Replacing a
  // handler means clearing it with null first, after which the second one gets the next post.
  PMF_EXPECT_WARNING(pmf_bus_set_sync_handler(bus_.get(), probe_handler, &second));
  pmf_bus_post(bus_.get(), pmf_message_new_eos(nullptr));
  EXPECT_EQ(first.calls, 1);
  EXPECT_EQ(second.calls, 0);

  pmf_bus_set_sync_handler(bus_.get(), nullptr, nullptr);
  pmf_bus_set_sync_handler(bus_.get(), probe_handler, &second);
  pmf_bus_post(bus_.get(), pmf_message_new_eos(nullptr));
  EXPECT_EQ(second.calls, 1);
}

// An asynchronous post returns only once the reader has dropped the message.
TEST_F(BusTest, AsyncPostWaitsUntilHandled) {
  SyncProbe probe;
  probe.reply = PMF_BUS_ASYNC;
  pmf_bus_set_sync_handler(bus_.get(), probe_handler, &probe);
  // Atomic because the test reads it while the poster may still be about to write it.
  std::atomic<bool> returned{false};
  std::thread poster([&] {
    pmf_bus_post(bus_.get(), pmf_message_new_eos(nullptr));
    returned = true;
  });

  MsgRef message(pmf::kAdopt, pmf_bus_timed_pop(bus_.get(), pmf::test::bound(10 * PMF_SECOND)));
  ASSERT_NE(message.get(), nullptr);
  // Gives a poster that returned too early the time to set the flag. A slow poster cannot make the
  // check below fail.
  g_usleep(20 * 1000);
  EXPECT_FALSE(returned) << "the poster went on while the message was still held";
  // Giving up the reader's reference is what lets the poster go on, so it must come before the
  // join, which would otherwise never end.
  message.reset();
  poster.join();
  EXPECT_TRUE(returned);
}

TEST_F(BusTest, FlushingDropsPendingAndPosts) {
  for (gint i = 0; i < 3; i++)
    pmf_bus_post(bus_.get(), numbered(PMF_MESSAGE_ELEMENT, i));
  // Turning flushing on empties the queue at once. While it is on, a post returns FALSE and leaves
  // nothing queued.
  pmf_bus_set_flushing(bus_.get(), TRUE);
  EXPECT_FALSE(pmf_bus_have_pending(bus_.get()));
  EXPECT_FALSE(pmf_bus_post(bus_.get(), pmf_message_new_eos(nullptr)));
  EXPECT_FALSE(pmf_bus_have_pending(bus_.get()));

  pmf_bus_set_flushing(bus_.get(), FALSE);
  EXPECT_TRUE(pmf_bus_post(bus_.get(), pmf_message_new_eos(nullptr)));
  EXPECT_TRUE(pmf_bus_have_pending(bus_.get()));
}

TEST_F(BusTest, FlushingReleasesAnAsyncPoster) {
  SyncProbe probe;
  probe.reply = PMF_BUS_ASYNC;
  pmf_bus_set_sync_handler(bus_.get(), probe_handler, &probe);
  std::thread poster([&] { pmf_bus_post(bus_.get(), pmf_message_new_eos(nullptr)); });
  // The message has to be queued before flushing starts, or the post would be refused instead of
  // released. No watch is attached, so iterating the context does not take the message away.
  iterate_until([&] { return pmf_bus_have_pending(bus_.get()); });
  pmf_bus_set_flushing(bus_.get(), TRUE);
  poster.join();  // would hang if the flushed message did not wake it

  // Posted while flushing: refused at once, nothing to wait for.
  EXPECT_FALSE(pmf_bus_post(bus_.get(), pmf_message_new_eos(nullptr)));
  // The refused post did not reach the sync handler: the count still stands at the one from the
  // poster thread.
  EXPECT_EQ(probe.calls, 1);
}

// Collects what a watch is given, and answers |keep|.
struct Delivery {
  std::vector<PmfMessage *> messages;  // references
  // Returned by collect(); FALSE removes the watch after that message.
  gboolean keep = TRUE;
  bool notified = false;
  ~Delivery() {
    for (PmfMessage *message : messages)
      pmf_message_unref(message);
  }
};

gboolean collect(PmfBus *, PmfMessage *message, gpointer data) {
  auto *delivery = static_cast<Delivery *>(data);
  // Takes a reference of its own, so that the message can be inspected after the callback has
  // returned. The destructor gives it back.
  delivery->messages.push_back(pmf_message_ref(message));
  return delivery->keep;
}

// What a sync handler sees, from whichever threads post.
struct SyncLog {
  GMutex lock;                         // guards messages
  std::vector<PmfMessage *> messages;  // no references: the bus passes them on
};

PmfBusSyncReply log_sync(PmfBus *, PmfMessage *message, gpointer data) {
  auto *log = static_cast<SyncLog *>(data);
  pmf::MutexGuard guard(&log->lock);
  log->messages.push_back(message);
  return PMF_BUS_PASS;
}

// The sync handler and then the watch see each posting thread's messages in its order.
TEST_F(BusTest, SyncHandlerAndWatchSeePostsFromThreadsInOrder) {
  SyncLog sync_log;
  // A mutex on the stack needs an explicit init and clear. The clear waits until the threads are
  // joined and the handler is removed, since the handler locks it.
  g_mutex_init(&sync_log.lock);
  pmf_bus_set_sync_handler(bus_.get(), log_sync, &sync_log);
  Delivery delivery;
  ASSERT_NE(pmf_bus_add_watch(bus_.get(), collect, &delivery), 0u);

  constexpr int kThreads = 3, kEach = 20;
  std::vector<ObjRef> sources;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++) {
    sources.emplace_back(pmf::kAdopt,
                         PMF_OBJECT(pmf_object_ref_sink(g_object_new(PMF_TYPE_OBJECT, nullptr))));
    // Copies the raw pointer, because the vector may move its elements while earlier threads run.
    // The object itself stays put and is kept alive by its reference.
    threads.emplace_back([&, src = sources.back().get()] {
      for (gint i = 0; i < kEach; i++)
        pmf_bus_post(bus_.get(), numbered(PMF_MESSAGE_ELEMENT, i, src));
    });
  }
  // The watch runs inside this loop, in the test's thread, so the list it fills needs no lock. The
  // total is 3 threads times 20 messages, 60.
  iterate_until([&] { return delivery.messages.size() == kThreads * kEach; });
  for (std::thread &thread : threads)
    thread.join();

  EXPECT_FALSE(pmf_bus_have_pending(bus_.get()));
  // Threads interleave, but each one's messages keep their order (the watch still holds
  // them all, so the sync handler's pointers are valid).
  for (const auto *seen : {&sync_log.messages, &delivery.messages}) {
    ASSERT_EQ(seen->size(), std::size_t(kThreads * kEach));
    std::map<PmfObject *, gint> next;
    for (PmfMessage *message : *seen) {
      // A source not seen before starts at 0 in the map, so its messages must read 0, 1, 2 and so
      // on without a gap.
      EXPECT_EQ(index_of(message), next[PMF_MESSAGE_SRC(message)]++);
    }
  }
  pmf_bus_set_sync_handler(bus_.get(), nullptr, nullptr);
  g_mutex_clear(&sync_log.lock);
}

TEST_F(BusTest, OneWatchAtATimeUntilItsHandlerDeclines) {
  Delivery first, second;
  first.keep = FALSE;
  ASSERT_NE(
      pmf_bus_add_watch_full(bus_.get(), G_PRIORITY_DEFAULT, collect, &first,
                             [](gpointer data) { static_cast<Delivery *>(data)->notified = true; }),
      0u);
  // The bus holds one watch at a time: both a plain and a signal watch are refused with a
  // critical, and the plain one returns id 0.
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_bus_add_watch(bus_.get(), collect, &second), 0u));
  PMF_EXPECT_CRITICAL(pmf_bus_add_signal_watch(bus_.get()));

  pmf_bus_post(bus_.get(), pmf_message_new_eos(nullptr));
  pmf_bus_post(bus_.get(), pmf_message_new_latency(nullptr));
  // Waits for the destroy notification rather than for the message, as it marks the point where
  // the watch is gone and the bus can take another.
  iterate_until([&] { return first.notified; });
  EXPECT_EQ(first.messages.size(), 1u);  // declined after the first: removed

  // The bus takes a new watch, which finds what is still queued.
  ASSERT_NE(pmf_bus_add_watch(bus_.get(), collect, &second), 0u);
  iterate_until([&] { return second.messages.size() == 1; });
  EXPECT_EQ(PMF_MESSAGE_TYPE(second.messages[0]), PMF_MESSAGE_LATENCY);
  // The source is looked up in the test's context because g_source_remove() searches the default
  // context alone. It has to go before the record on the stack does.
  g_source_destroy(g_main_context_find_source_by_user_data(context_, &second));
}

TEST_F(BusTest, CreatedWatchRunsOnAnyContext) {
  GMainContext *other = g_main_context_new();
  // The source comes unattached, so the caller chooses the context; here it is not the one the
  // fixture pushed.
  GSource *source = pmf_bus_create_watch(bus_.get());
  Delivery delivery;
  g_source_set_callback(source, G_SOURCE_FUNC(collect), &delivery, nullptr);
  g_source_attach(source, other);

  std::thread poster([&] { pmf_bus_post(bus_.get(), pmf_message_new_eos(nullptr)); });
  poster.join();
  const gint64 deadline = g_get_monotonic_time() + pmf::test::bound_us(10 * G_USEC_PER_SEC);
  while (delivery.messages.empty() && g_get_monotonic_time() < deadline)
    g_main_context_iteration(other, TRUE);
  EXPECT_EQ(delivery.messages.size(), 1u);

  g_source_destroy(source);
  // Destroying detaches the source from its context; this releases the reference held since its
  // creation.
  g_source_unref(source);
  g_main_context_unref(other);
}

struct SignalLog {
  std::vector<std::string> seen;  // "<handler>:<type>"
  GThread *thread = nullptr;
};

void log_signal(const char *handler, PmfMessage *message, SignalLog *log) {
  log->seen.push_back(std::string(handler) + ":" + PMF_MESSAGE_TYPE_NAME(message));
  log->thread = g_thread_self();
}

TEST_F(BusTest, SignalWatchEmitsDetailedMessages) {
  SignalLog log;
  // The plus sign turns the lambda into a plain function pointer, which the callback cast needs.
  // The log arrives as the last argument.
  g_signal_connect(
      bus_.get(), "message",
      G_CALLBACK(+[](PmfBus *, PmfMessage *m, SignalLog *l) { log_signal("all", m, l); }), &log);
  g_signal_connect(
      bus_.get(), "message::eos",
      G_CALLBACK(+[](PmfBus *, PmfMessage *m, SignalLog *l) { log_signal("eos", m, l); }), &log);
  pmf_bus_add_signal_watch(bus_.get());
  pmf_bus_add_signal_watch_full(bus_.get(), -100);  // counted: still one watch

  std::thread poster([&] {
    pmf_bus_post(bus_.get(), pmf_message_new_state_dirty(nullptr));
    pmf_bus_post(bus_.get(), pmf_message_new_eos(nullptr));
  });
  poster.join();
  // State-dirty reaches the undetailed handler alone, and eos reaches both, which makes 1 + 2 = 3
  // entries. One more eos below brings them to 5.
  iterate_until([&] { return log.seen.size() == 3; });
  // Handlers run in the order they were connected.
  EXPECT_EQ(log.seen, (std::vector<std::string>{"all:state-dirty", "all:eos", "eos:eos"}));
  // The watch emits in the thread that iterates the context, although another thread posted.
  EXPECT_EQ(log.thread, g_thread_self());

  pmf_bus_remove_signal_watch(bus_.get());
  pmf_bus_post(bus_.get(), pmf_message_new_eos(nullptr));  // one user left: still delivered
  iterate_until([&] { return log.seen.size() == 5; });

  pmf_bus_remove_signal_watch(bus_.get());
  pmf_bus_post(bus_.get(), pmf_message_new_eos(nullptr));
  for (int i = 0; i < 10; i++)
    g_main_context_iteration(context_, FALSE);
  EXPECT_EQ(log.seen.size(), 5u);  // no watch, stays queued
  EXPECT_TRUE(pmf_bus_have_pending(bus_.get()));
  PMF_EXPECT_CRITICAL(pmf_bus_remove_signal_watch(bus_.get()));
}

TEST_F(BusTest, SyncMessageEmissionFollowsTheSyncHandler) {
  SignalLog log;
  g_signal_connect(
      bus_.get(), "sync-message::eos",
      G_CALLBACK(+[](PmfBus *, PmfMessage *m, SignalLog *l) { log_signal("sync", m, l); }), &log);
  pmf_bus_post(bus_.get(), pmf_message_new_eos(nullptr));
  EXPECT_TRUE(log.seen.empty());  // not enabled

  pmf_bus_enable_sync_message_emission(bus_.get());
  SyncProbe probe;
  probe.reply = PMF_BUS_DROP;
  pmf_bus_set_sync_handler(bus_.get(), probe_handler, &probe);
  pmf_bus_post(bus_.get(), pmf_message_new_eos(nullptr));
  EXPECT_TRUE(log.seen.empty());  // dropped by the handler first

  pmf_bus_set_sync_handler(bus_.get(), nullptr, nullptr);
  GThread *poster_thread = nullptr;
  std::thread poster([&] {
    poster_thread = g_thread_self();
    // Latency is emitted under its own detail, so the eos handler stays silent and a single entry
    // results.
    pmf_bus_post(bus_.get(), pmf_message_new_latency(nullptr));
    pmf_bus_post(bus_.get(), pmf_message_new_eos(nullptr));
  });
  poster.join();
  EXPECT_EQ(log.seen, std::vector<std::string>{"sync:eos"});
  // Unlike the signal watch, this emission happens inside the post, in the posting thread.
  EXPECT_EQ(log.thread, poster_thread);

  pmf_bus_disable_sync_message_emission(bus_.get());
  // Enabling and disabling are paired, so a second disable has nothing to undo and is refused.
  PMF_EXPECT_CRITICAL(pmf_bus_disable_sync_message_emission(bus_.get()));
}

// Polling drops what it sees before the message it looks for.
TEST_F(BusTest, PollFindsTheFirstMessageOfTheMask) {
  const ReadCase cases[] = {
      {"no wait, error behind others",
       {PMF_MESSAGE_STATE_CHANGED, PMF_MESSAGE_TAG, PMF_MESSAGE_ERROR},
       PMF_MESSAGE_ERROR,
       0,
       PMF_MESSAGE_ERROR},
      {"no wait, nothing", {}, PMF_MESSAGE_ERROR, 0, PMF_MESSAGE_UNKNOWN},
      {"short wait, no match",
       {PMF_MESSAGE_TAG},
       PMF_MESSAGE_EOS,
       20 * PMF_MSECOND,
       PMF_MESSAGE_UNKNOWN},
      {"any", {PMF_MESSAGE_ELEMENT}, kAny, PMF_CLOCK_TIME_NONE, PMF_MESSAGE_ELEMENT},
  };
  for (const ReadCase &read : cases)
    check_read(bus_.get(), read, [&](PmfMessageType mask, PmfClockTime timeout) {
      return pmf_bus_poll(bus_.get(), mask, timeout);
    });
}

TEST_F(BusTest, PollWaitsForAPostFromAnotherThread) {
  std::thread poster([bus = bus_.get()] {
    g_usleep(20 * 1000);
    // Not in the mask: the poll must drop it and keep waiting for the eos behind it.
    pmf_bus_post(bus, pmf_message_new_state_dirty(nullptr));
    pmf_bus_post(bus, pmf_message_new_eos(nullptr));
  });
  MsgRef found(pmf::kAdopt,
               pmf_bus_poll(bus_.get(), PMF_MESSAGE_EOS, pmf::test::bound(10 * PMF_SECOND)));
  poster.join();
  ASSERT_NE(found.get(), nullptr);
  EXPECT_EQ(PMF_MESSAGE_TYPE(found.get()), PMF_MESSAGE_EOS);
}

TEST_F(BusTest, PollRefusesABusWithAPlainWatch) {
  Delivery delivery;
  pmf_bus_add_watch(bus_.get(), collect, &delivery);
  // Poll refuses to run beside a plain watch and returns null with a critical, even without a
  // wait.
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_bus_poll(bus_.get(), PMF_MESSAGE_ANY, 0), nullptr));
  g_source_destroy(g_main_context_find_source_by_user_data(context_, &delivery));
}

TEST_F(BusTest, BadArgumentsAreRefused) {
  PMF_EXPECT_CRITICAL(EXPECT_FALSE(pmf_bus_post(nullptr, pmf_message_new_eos(nullptr))));
  PMF_EXPECT_CRITICAL(EXPECT_FALSE(pmf_bus_post(bus_.get(), nullptr)));
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_bus_pop(nullptr), nullptr));
  // UNKNOWN as a mask names no type to wait for, so the call is refused rather than treated as a
  // read that found nothing.
  PMF_EXPECT_CRITICAL(
      EXPECT_EQ(pmf_bus_timed_pop_filtered(bus_.get(), 0, PMF_MESSAGE_UNKNOWN), nullptr));
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_bus_add_watch(bus_.get(), nullptr, nullptr), 0u));
}

}  // namespace
