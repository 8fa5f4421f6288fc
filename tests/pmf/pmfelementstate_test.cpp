// The element state machine: stepping through states with their messages, waiting for an
// asynchronous change, failures, live elements, lost and aborted states, interruptions,
// following the parent, and disposing of an element that was not set to NULL.

#include "tests/support/pmf_test_chain.h"
#include "tests/support/pmf_test_elements.h"
#include "tests/support/pmf_test_log.h"
#include "tests/support/pmf_test_threads.h"

#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <tuple>
#include <vector>

namespace {

using pmf::test::make_test_element;
using pmf::test::MessageRef;
using ElementRef = pmf::ObjectRef<PmfElement>;
using PadRef = pmf::ObjectRef<PmfPad>;
using StateChange = std::tuple<PmfState, PmfState, PmfState>;  // old, new, pending

// An element without pads whose READY to PAUSED fails.
struct PmfFailingElement {
  PmfElement element;
};
struct PmfFailingElementClass {
  PmfElementClass parent_class;
};

PmfElementClass *failing_parent_class = nullptr;

PmfStateChangeReturn failing_change_state(PmfElement *element, PmfStateChange transition) noexcept {
  if (transition == PMF_STATE_CHANGE_READY_TO_PAUSED)
    return PMF_STATE_CHANGE_FAILURE;
  return failing_parent_class->change_state(element, transition);
}

GType failing_element_get_type() {
  static GType type = 0;
  if (!type)
    type = g_type_register_static_simple(
        PMF_TYPE_ELEMENT, "PmfFailingElement", sizeof(PmfFailingElementClass),
        [](gpointer klass, gpointer) {
          failing_parent_class = PMF_ELEMENT_CLASS(g_type_class_peek_parent(klass));
          PMF_ELEMENT_CLASS(klass)->change_state = failing_change_state;
        },
        sizeof(PmfFailingElement), nullptr, GTypeFlags(0));
  return type;
}

// The types of the messages queued on |bus|, taken off it.
std::vector<PmfMessageType> queued_types(PmfBus *bus) {
  std::vector<PmfMessageType> types;
  while (MessageRef message = MessageRef(pmf::kAdopt, pmf_bus_pop(bus)))
    types.push_back(PMF_MESSAGE_TYPE(message.get()));
  return types;
}

// The state changes posted on |bus|, in order, up to the first gap of 100 ms.
std::vector<StateChange> state_changes(PmfBus *bus) {
  std::vector<StateChange> changes;
  while (MessageRef message =
             pmf::test::pop_message(bus, PMF_MESSAGE_STATE_CHANGED, 100 * PMF_MSECOND)) {
    PmfState oldstate, newstate, pending;
    pmf_message_parse_state_changed(message.get(), &oldstate, &newstate, &pending);
    changes.emplace_back(oldstate, newstate, pending);
  }
  return changes;
}

struct StateQuery {
  PmfStateChangeReturn ret;
  PmfState state;
  PmfState pending;
};

StateQuery get_state(PmfElement *element, PmfClockTime timeout) {
  StateQuery q{};
  q.ret = pmf_element_get_state(element, &q.state, &q.pending, timeout);
  return q;
}

// A sink whose sink pad is fed by a free-standing source pad the test pushes through.
class FedSinkTest : public testing::Test {
 protected:
  FedSinkTest()
      : sink_(pmf::kAdopt, make_test_element(pmf::test::test_sink_get_type(), "sink")),
        bus_(pmf::kAdopt, pmf_bus_new()),
        feeder_(pmf::kAdopt, PMF_PAD(pmf_object_ref_sink(pmf_pad_new("feeder", PMF_PAD_SRC)))) {
    pmf_element_set_bus(sink_.get(), bus_.get());
    PadRef sinkpad(pmf::kAdopt, pmf_element_get_static_pad(sink_.get(), "sink"));
    EXPECT_EQ(pmf_pad_link(feeder_.get(), sinkpad.get()), PMF_PAD_LINK_OK);
    pmf_pad_set_active(feeder_.get(), TRUE);
  }
  ~FedSinkTest() override {
    EXPECT_EQ(pmf_element_set_state(sink_.get(), PMF_STATE_NULL), PMF_STATE_CHANGE_SUCCESS);
    pmf_pad_set_active(feeder_.get(), FALSE);
    pmf_element_set_bus(sink_.get(), nullptr);
  }

  PmfFlowReturn feed() { return pmf_pad_push(feeder_.get(), pmf_buffer_new_and_alloc(0)); }

  ElementRef sink_;
  pmf::ObjectRef<PmfBus> bus_;
  PadRef feeder_;
};

TEST_F(FedSinkTest, StepsThroughEveryStateAndAnnouncesEachStep) {
  EXPECT_EQ(pmf_element_set_state(sink_.get(), PMF_STATE_PLAYING), PMF_STATE_CHANGE_SUCCESS);
  StateQuery q = get_state(sink_.get(), 0);
  EXPECT_EQ(q.ret, PMF_STATE_CHANGE_SUCCESS);
  EXPECT_EQ(q.state, PMF_STATE_PLAYING);
  EXPECT_EQ(q.pending, PMF_STATE_VOID_PENDING);
  EXPECT_EQ(state_changes(bus_.get()),
            (std::vector<StateChange>{
                {PMF_STATE_NULL, PMF_STATE_READY, PMF_STATE_PLAYING},
                {PMF_STATE_READY, PMF_STATE_PAUSED, PMF_STATE_PLAYING},
                {PMF_STATE_PAUSED, PMF_STATE_PLAYING, PMF_STATE_VOID_PENDING},
            }));
  PadRef sinkpad(pmf::kAdopt, pmf_element_get_static_pad(sink_.get(), "sink"));
  EXPECT_TRUE(pmf_pad_is_active(sinkpad.get()));

  // The same state again changes nothing and announces nothing.
  EXPECT_EQ(pmf_element_set_state(sink_.get(), PMF_STATE_PLAYING), PMF_STATE_CHANGE_SUCCESS);
  EXPECT_TRUE(state_changes(bus_.get()).empty());

  EXPECT_EQ(pmf_element_set_state(sink_.get(), PMF_STATE_NULL), PMF_STATE_CHANGE_SUCCESS);
  EXPECT_EQ(state_changes(bus_.get()),
            (std::vector<StateChange>{
                {PMF_STATE_PLAYING, PMF_STATE_PAUSED, PMF_STATE_NULL},
                {PMF_STATE_PAUSED, PMF_STATE_READY, PMF_STATE_NULL},
                {PMF_STATE_READY, PMF_STATE_NULL, PMF_STATE_VOID_PENDING},
            }));
  EXPECT_FALSE(pmf_pad_is_active(sinkpad.get()));
}

TEST_F(FedSinkTest, AsyncSinkKeepsTheStatePendingUntilItCommits) {
  g_object_set(sink_.get(), "async", TRUE, nullptr);
  EXPECT_EQ(pmf_element_set_state(sink_.get(), PMF_STATE_PAUSED), PMF_STATE_CHANGE_ASYNC);
  EXPECT_EQ(queued_types(bus_.get()),
            (std::vector<PmfMessageType>{PMF_MESSAGE_STATE_CHANGED, PMF_MESSAGE_ASYNC_START}));

  for (PmfClockTime timeout : {PmfClockTime(0), PmfClockTime(20 * PMF_MSECOND)}) {
    StateQuery q = get_state(sink_.get(), timeout);
    EXPECT_EQ(q.ret, PMF_STATE_CHANGE_ASYNC);
    EXPECT_EQ(q.state, PMF_STATE_READY);
    EXPECT_EQ(q.pending, PMF_STATE_PAUSED);
  }
  // Asking for PLAYING meanwhile is queued behind the running change.
  EXPECT_EQ(pmf_element_set_state(sink_.get(), PMF_STATE_PLAYING), PMF_STATE_CHANGE_ASYNC);

  std::atomic<pid_t> waiter_tid{0};
  auto waiter = std::async(std::launch::async, [this, &waiter_tid] {
    waiter_tid = pmf::test::current_thread_id();
    return get_state(sink_.get(), PMF_CLOCK_TIME_NONE);
  });
  ASSERT_TRUE(pmf::test::wait_until_blocked(waiter_tid));
  EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  EXPECT_EQ(feed(), PMF_FLOW_OK);
  StateQuery q = waiter.get();
  EXPECT_EQ(q.ret, PMF_STATE_CHANGE_SUCCESS);
  EXPECT_EQ(q.state, PMF_STATE_PLAYING);
  EXPECT_EQ(q.pending, PMF_STATE_VOID_PENDING);
  EXPECT_EQ(queued_types(bus_.get()),
            (std::vector<PmfMessageType>{PMF_MESSAGE_STATE_CHANGED, PMF_MESSAGE_STATE_CHANGED,
                                         PMF_MESSAGE_ASYNC_DONE}));
}

TEST_F(FedSinkTest, AbortingOrChangingTheTargetWakesWaitersWithFailure) {
  g_object_set(sink_.get(), "async", TRUE, nullptr);
  for (bool abort : {true, false}) {
    ASSERT_EQ(pmf_element_set_state(sink_.get(), PMF_STATE_PAUSED), PMF_STATE_CHANGE_ASYNC);
    std::atomic<pid_t> waiter_tid{0};
    auto waiter = std::async(std::launch::async, [this, &waiter_tid] {
      waiter_tid = pmf::test::current_thread_id();
      return get_state(sink_.get(), PMF_CLOCK_TIME_NONE);
    });
    // Only a thread already waiting sees the change of target as a failure.
    ASSERT_TRUE(pmf::test::wait_until_blocked(waiter_tid));
    EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    if (abort) {
      pmf_element_abort_state(sink_.get());
      EXPECT_EQ(waiter.get().ret, PMF_STATE_CHANGE_FAILURE);
    } else {
      // Going back down to READY completes at once and ends the wait for PAUSED.
      EXPECT_EQ(pmf_element_set_state(sink_.get(), PMF_STATE_READY), PMF_STATE_CHANGE_SUCCESS);
      StateQuery q = waiter.get();
      EXPECT_EQ(q.ret, PMF_STATE_CHANGE_FAILURE);
      EXPECT_EQ(q.state, PMF_STATE_VOID_PENDING);
    }
    // A new request starts again from where the element is.
    EXPECT_EQ(pmf_element_set_state(sink_.get(), PMF_STATE_READY), PMF_STATE_CHANGE_SUCCESS);
    StateQuery q = get_state(sink_.get(), 0);
    EXPECT_EQ(q.ret, PMF_STATE_CHANGE_SUCCESS);
    EXPECT_EQ(q.state, PMF_STATE_READY);
  }
}

TEST_F(FedSinkTest, LostStateGoesBackToPausedUntilContinued) {
  ASSERT_EQ(pmf_element_set_state(sink_.get(), PMF_STATE_PLAYING), PMF_STATE_CHANGE_SUCCESS);
  state_changes(bus_.get());

  pmf_element_lost_state(sink_.get());
  StateQuery q = get_state(sink_.get(), 0);
  EXPECT_EQ(q.ret, PMF_STATE_CHANGE_ASYNC);
  EXPECT_EQ(q.state, PMF_STATE_PAUSED);
  EXPECT_EQ(q.pending, PMF_STATE_PAUSED);
  MessageRef async_start = pmf::test::pop_message(bus_.get(), PMF_MESSAGE_ASYNC_START, 0);
  ASSERT_TRUE(async_start);
  gboolean new_base_time = FALSE;
  pmf_message_parse_async_start(async_start.get(), &new_base_time);
  EXPECT_TRUE(new_base_time);

  pmf_element_continue_state(sink_.get(), PMF_STATE_CHANGE_SUCCESS);
  q = get_state(sink_.get(), 0);
  EXPECT_EQ(q.ret, PMF_STATE_CHANGE_SUCCESS);
  EXPECT_EQ(q.state, PMF_STATE_PAUSED);
  EXPECT_EQ(q.pending, PMF_STATE_VOID_PENDING);
}

TEST(ElementStateTest, FailureIsReportedAndForgottenByTheNextRequest) {
  ElementRef element(pmf::kAdopt, make_test_element(failing_element_get_type(), nullptr));
  EXPECT_EQ(pmf_element_set_state(element.get(), PMF_STATE_PLAYING), PMF_STATE_CHANGE_FAILURE);
  StateQuery q = get_state(element.get(), PMF_CLOCK_TIME_NONE);
  EXPECT_EQ(q.ret, PMF_STATE_CHANGE_FAILURE);
  EXPECT_EQ(q.state, PMF_STATE_READY);
  EXPECT_EQ(q.pending, PMF_STATE_PLAYING);

  EXPECT_EQ(pmf_element_set_state(element.get(), PMF_STATE_NULL), PMF_STATE_CHANGE_SUCCESS);
  q = get_state(element.get(), 0);
  EXPECT_EQ(q.ret, PMF_STATE_CHANGE_SUCCESS);
  EXPECT_EQ(q.state, PMF_STATE_NULL);
  EXPECT_EQ(q.pending, PMF_STATE_VOID_PENDING);
}

TEST(ElementStateTest, LiveSourceAnswersNoPrerollInPaused) {
  pmf::test::ElementChain chain({make_test_element(pmf::test::test_src_get_type(), "live"),
                                 make_test_element(pmf::test::test_sink_get_type(), "sink")});
  g_object_set(chain[0], "is-live", TRUE, "num-buffers", 5, nullptr);

  EXPECT_EQ(chain.set_state(PMF_STATE_PAUSED), PMF_STATE_CHANGE_NO_PREROLL);
  EXPECT_EQ(get_state(chain[0], PMF_CLOCK_TIME_NONE).ret, PMF_STATE_CHANGE_NO_PREROLL);
  EXPECT_EQ(pmf::test::test_sink_get_stats(chain[1]).buffers, 0u);

  EXPECT_EQ(chain.set_state(PMF_STATE_PLAYING), PMF_STATE_CHANGE_SUCCESS);
  EXPECT_TRUE(pmf::test::test_sink_wait_eos(chain[1], 5 * G_USEC_PER_SEC));
  EXPECT_EQ(pmf::test::test_sink_get_stats(chain[1]).buffers, 5u);
  EXPECT_EQ(chain.set_state(PMF_STATE_PAUSED), PMF_STATE_CHANGE_NO_PREROLL);
}

TEST(ElementStateTest, SyncStateWithParentFollowsTheParentsTarget) {
  ElementRef parent(pmf::kAdopt, make_test_element(pmf::test::test_sink_get_type(), "parent"));
  ElementRef child(pmf::kAdopt, make_test_element(pmf::test::test_sink_get_type(), "child"));
  EXPECT_FALSE(pmf_element_sync_state_with_parent(child.get()));

  ASSERT_TRUE(
      pmf_object_set_parent(PMF_OBJECT(g_object_ref(child.get())), PMF_OBJECT(parent.get())));
  pmf_object_unref(child.get());
  ASSERT_EQ(pmf_element_set_state(parent.get(), PMF_STATE_PAUSED), PMF_STATE_CHANGE_SUCCESS);
  EXPECT_TRUE(pmf_element_sync_state_with_parent(child.get()));
  EXPECT_EQ(get_state(child.get(), 0).state, PMF_STATE_PAUSED);

  EXPECT_EQ(pmf_element_set_state(child.get(), PMF_STATE_NULL), PMF_STATE_CHANGE_SUCCESS);
  EXPECT_EQ(pmf_element_set_state(parent.get(), PMF_STATE_NULL), PMF_STATE_CHANGE_SUCCESS);
  pmf_object_unparent(PMF_OBJECT(child.get()));
}

TEST(ElementStateTest, DisposingAnElementNotInNullComplainsAndStillCleansUp) {
  PmfElement *element = make_test_element(failing_element_get_type(), nullptr);
  ASSERT_EQ(pmf_element_set_state(element, PMF_STATE_READY), PMF_STATE_CHANGE_SUCCESS);
  PmfPad *pad = PMF_PAD(pmf_object_ref(pmf_pad_new("pad", PMF_PAD_SRC)));
  pmf_element_add_pad(element, pad);
  PMF_EXPECT_CRITICAL(pmf_object_unref(element));
  EXPECT_EQ(PMF_OBJECT_PARENT(pad), nullptr);
  pmf_object_unref(pad);
}

}  // namespace
