// State changes of bins and pipelines: the order children change state in, the results a bin
// derives from its children's, asynchronous state changes that wait for prerolling children
// (nested, and after a flush), end of stream over real streams, and repeated runs.

#include "tests/support/pmf_test_chain.h"
#include "tests/support/pmf_test_elements.h"
#include "tests/support/pmf_test_probe.h"

#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using pmf::kAdopt;
using pmf::kNewRef;
using pmf::test::MessageRef;
using ElementRef = pmf::ObjectRef<PmfElement>;
using PadRef = pmf::ObjectRef<PmfPad>;

// The wrapper adopts the reference the factory returns, so the test holds its own reference and
// may keep using the element after adding it to a bin.
ElementRef make(GType type, const gchar *name) {
  return ElementRef(kAdopt, pmf::test::make_test_element(type, name));
}

// With async false the sink reaches PAUSED without data. With async true its change stays ASYNC
// until a buffer arrives, which is what the preroll tests build on. The bool is promoted to int in
// the variable argument list, the size at which a gboolean is read.
ElementRef make_sink(const gchar *name, bool async) {
  ElementRef sink = make(pmf::test::test_sink_get_type(), name);
  g_object_set(sink.get(), "async", async, nullptr);
  return sink;
}

// Tests that watch just the state changes pass 0. Tests that count data pass the exact number they
// later expect at the sink.
ElementRef make_src(const gchar *name, gint num_buffers) {
  ElementRef src = make(pmf::test::test_src_get_type(), name);
  g_object_set(src.get(), "num-buffers", num_buffers, nullptr);
  return src;
}

// The returned pointer is borrowed and stays valid while the caller's reference lives.
PmfBin *bin_of(const ElementRef &element) {
  return PMF_BIN(element.get());
}

struct StateQuery {
  PmfStateChangeReturn ret;
  PmfState state;
  PmfState pending;
};

// A timeout of 0 samples the state as it is now, a short one shows that a change is still pending,
// and PMF_CLOCK_TIME_NONE waits for the change to finish without a time limit. The struct is
// zeroed first, so its fields are defined whatever the call writes.
StateQuery get_state(PmfElement *element, PmfClockTime timeout) {
  StateQuery q{};
  q.ret = pmf_element_get_state(element, &q.state, &q.pending, timeout);
  return q;
}

// A pipeline the test owns, set to NULL when the test ends.
class PipelineTest : public testing::Test {
 protected:
  // Sinking turns the floating reference of the new pipeline into one the test owns, and kAdopt
  // takes that over without adding another. The bus is fetched through pipeline_, which must
  // therefore be initialised already.
  PipelineTest()
      : pipeline_(kAdopt, PMF_ELEMENT(pmf_object_ref_sink(pmf_pipeline_new("pipeline")))),
        bus_(kAdopt, pmf_pipeline_get_bus(PMF_PIPELINE(pipeline_.get()))) {}
  ~PipelineTest() override {
    // The test body's locals, Feeder included, are gone by now, so the pipeline may still be
    // PAUSED or PLAYING here. It has to reach NULL before the members release their references.
    // EXPECT is used because googletest's fatal assertions cannot be used in a destructor.
    EXPECT_EQ(pmf_element_set_state(pipeline_.get(), PMF_STATE_NULL), PMF_STATE_CHANGE_SUCCESS);
  }

  PmfBin *bin() const { return PMF_BIN(pipeline_.get()); }

  // The next message of |types| on the pipeline's bus within |timeout|.
  MessageRef pop(PmfMessageType types, PmfClockTime timeout = 5 * PMF_SECOND) {
    // An empty MessageRef means that nothing matched in time, so callers can use the result
    // directly as a condition. A timeout of 0 makes a loop that drains what is already queued.
    return pmf::test::pop_message(bus_.get(), types, timeout);
  }

  // Must stay declared before bus_: members are initialised in declaration order, and the
  // initialiser of bus_ reads this one.
  ElementRef pipeline_;
  pmf::ObjectRef<PmfBus> bus_;
};

// A source pad of the test's own, linked to |sink|'s "sink" pad, to push a buffer through
// when the test decides the sink may preroll.
class Feeder {
 public:
  explicit Feeder(PmfElement *sink)
      : pad_(kAdopt, PMF_PAD(pmf_object_ref_sink(pmf_pad_new("feeder", PMF_PAD_SRC)))) {
    PadRef sinkpad(kAdopt, pmf_element_get_static_pad(sink, "sink"));
    EXPECT_EQ(pmf_pad_link(pad_.get(), sinkpad.get()), PMF_PAD_LINK_OK);
    // The pad belongs to no element, so no state change activates it and the feeder has to do so
    // itself before the first push.
    pmf_pad_set_active(pad_.get(), TRUE);
  }
  // Runs while pad_ still holds its reference, since members are destroyed after the destructor's
  // body.
  ~Feeder() { pmf_pad_set_active(pad_.get(), FALSE); }

  // Runs on the test's own thread, so the sink has to accept the buffer and return even when its
  // target is just PAUSED. If the push blocked there, the test would never reach its next state
  // query.
  void push_one() { EXPECT_EQ(pmf_pad_push(pad_.get(), pmf_buffer_new_and_alloc(4)), PMF_FLOW_OK); }

 private:
  PadRef pad_;
};

TEST_F(PipelineTest, ChildrenChangeStateSinksFirst) {
  ElementRef src = make_src("src", 0);
  ElementRef filter = make(pmf::test::test_filter_get_type(), "filter");
  ElementRef sink = make_sink("sink", false);
  pmf_bin_add_many(bin(), src.get(), filter.get(), sink.get(), nullptr);
  ASSERT_TRUE(pmf_element_link_many(src.get(), filter.get(), sink.get(), nullptr));

  // Stopping at READY gives each element a single transition, NULL to READY, and so one message
  // each. No data flows that could mix other changes in.
  ASSERT_EQ(pmf_element_set_state(pipeline_.get(), PMF_STATE_READY), PMF_STATE_CHANGE_SUCCESS);
  std::vector<std::string> order;
  // The change returned SUCCESS, so its messages are already queued and a timeout of 0 collects
  // them without waiting.
  while (MessageRef message = pop(PMF_MESSAGE_STATE_CHANGED, 0))
    order.push_back(PMF_MESSAGE_SRC_NAME(message.get()));
  // The children were added as src, filter, sink and change in the reverse order of the data flow,
  // so each element is ready before the one that feeds it. The pipeline reports last, after all
  // its children.
  EXPECT_EQ(order, (std::vector<std::string>{"sink", "filter", "src", "pipeline"}));
}

// A source that sends a new segment from its own READY to PAUSED transition, as a streaming
// thread may do as soon as its pad is active, and keeps what the push returned.
gboolean early_push_result = FALSE;

PmfStateChangeReturn early_push_change_state(PmfElement *element, PmfStateChange transition) {
  auto *parent = PMF_ELEMENT_CLASS(g_type_class_peek_parent(PMF_ELEMENT_GET_CLASS(element)));
  // The parent class goes first because its READY to PAUSED step activates the pad; an event
  // pushed before that would be refused by the source's own pad.
  const PmfStateChangeReturn ret = parent->change_state(element, transition);
  if (transition == PMF_STATE_CHANGE_READY_TO_PAUSED) {
    PadRef pad(kAdopt, pmf_element_get_static_pad(element, "src"));
    early_push_result = pmf_pad_push_event(
        pad.get(), pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_BYTES, 0, -1, 0));
  }
  return ret;
}

GType early_push_src_get_type() {
  // Only change_state is replaced, so the num-buffers property and the data flow of the base
  // source still work.
  return pmf::test::register_test_subclass(
      pmf::test::test_src_get_type(), "PmfTestEarlyPushSrc", [](gpointer klass, gpointer) {
        PMF_ELEMENT_CLASS(klass)->change_state = early_push_change_state;
      });
}

// A bin's source (ghost) pads are active before its children start: what a child sends at
// once goes out of the bin instead of being refused, and the stream plays to its end.
TEST_F(PipelineTest, ABinTakesDataFromItsChildrenFromTheirFirstPush) {
  ElementRef inner(kAdopt, PMF_ELEMENT(pmf_object_ref_sink(pmf_bin_new("inner"))));
  ElementRef src = make(early_push_src_get_type(), "src");
  g_object_set(src.get(), "num-buffers", 3, nullptr);
  pmf_bin_add(bin_of(inner), src.get());
  PadRef target(kAdopt, pmf_element_get_static_pad(src.get(), "src"));
  // The ghost pad needs its target to exist, and linking inner to the sink below needs the ghost
  // pad, so the order of these steps matters.
  ASSERT_TRUE(pmf_element_add_pad(inner.get(), pmf_ghost_pad_new("src", target.get())));
  ElementRef sink = make_sink("sink", true);
  pmf_bin_add_many(bin(), inner.get(), sink.get(), nullptr);
  ASSERT_TRUE(pmf_element_link(inner.get(), sink.get()));

  // The sink prerolls, so ASYNC is as good an answer as SUCCESS here; just FAILURE ends the test.
  ASSERT_NE(pmf_element_set_state(pipeline_.get(), PMF_STATE_PLAYING), PMF_STATE_CHANGE_FAILURE);
  // The push happens inside the source's transition to PAUSED, which set_state has already run, so
  // the result can be read without waiting.
  EXPECT_TRUE(early_push_result);
  ASSERT_TRUE(pop(PMF_MESSAGE_EOS));
  // Read after end of stream, when the count can no longer grow: num-buffers was 3, so a smaller
  // number means data was lost at the ghost pad.
  EXPECT_EQ(pmf::test::test_sink_get_stats(sink.get()).buffers, 3u);
}

TEST(BinStateTest, ResultFollowsTheChildren) {
  struct Case {
    const gchar *name;
    bool async_sink;
    bool live_src;
    PmfStateChangeReturn expected;
  };
  const Case cases[] = {
      {"all done at once", false, false, PMF_STATE_CHANGE_SUCCESS},
      {"a sink prerolls", true, false, PMF_STATE_CHANGE_ASYNC},
      {"a live source wins over a prerolling sink", true, true, PMF_STATE_CHANGE_NO_PREROLL},
  };
  // Each case gets a fresh bin. In the third, the sink alone would give ASYNC as in the second,
  // but the live source turns the bin's answer into NO_PREROLL.
  for (const Case &c : cases) {
    ElementRef bin(kAdopt, PMF_ELEMENT(pmf_object_ref_sink(pmf_bin_new("bin"))));
    ElementRef src = make_src("src", 0);
    g_object_set(src.get(), "is-live", c.live_src, nullptr);
    ElementRef sink = make_sink("sink", c.async_sink);
    pmf_bin_add_many(bin_of(bin), src.get(), sink.get(), nullptr);
    // Unlinked: the sink never gets data, so it stays prerolling.
    EXPECT_EQ(pmf_element_set_state(bin.get(), PMF_STATE_PAUSED), c.expected) << c.name;
    // Going down must succeed even while the sink still waits for data, as it does in the last two
    // cases.
    EXPECT_EQ(pmf_element_set_state(bin.get(), PMF_STATE_NULL), PMF_STATE_CHANGE_SUCCESS);
  }
}

TEST(BinStateTest, StopsAtTheFirstChildThatFails) {
  ElementRef bin(kAdopt, PMF_ELEMENT(pmf_object_ref_sink(pmf_bin_new("bin"))));
  ElementRef late(kAdopt, PMF_ELEMENT(pmf_object_ref_sink(pmf::test::probe_new("late", {}))));
  // The failure is tied to READY to PAUSED, so NULL to READY succeeds for both children and the
  // bin gets as far as READY before it stops.
  ElementRef failing(kAdopt,
                     PMF_ELEMENT(pmf_object_ref_sink(pmf::test::probe_new(
                         "failing", {.fail_transition = PMF_STATE_CHANGE_READY_TO_PAUSED}))));
  // Unlinked children go newest first: the failing one comes before the other.
  pmf_bin_add_many(bin_of(bin), late.get(), failing.get(), nullptr);

  EXPECT_EQ(pmf_element_set_state(bin.get(), PMF_STATE_PAUSED), PMF_STATE_CHANGE_FAILURE);
  // The bin keeps the last state it completed: READY, with FAILURE as the result of the step after
  // it.
  StateQuery q = get_state(bin.get(), 0);
  EXPECT_EQ(q.ret, PMF_STATE_CHANGE_FAILURE);
  EXPECT_EQ(q.state, PMF_STATE_READY);
  // The other probe would have accepted PAUSED. That it is still READY shows the bin did not go on
  // to it after the failure.
  EXPECT_EQ(get_state(late.get(), 0).state, PMF_STATE_READY);
  EXPECT_EQ(pmf_element_set_state(bin.get(), PMF_STATE_NULL), PMF_STATE_CHANGE_SUCCESS);
}

TEST(BinStateTest, ALockedChildIsLeftAlone) {
  ElementRef bin(kAdopt, PMF_ELEMENT(pmf_object_ref_sink(pmf_bin_new("bin"))));
  ElementRef locked = make(pmf::test::test_filter_get_type(), "locked");
  pmf_bin_add(bin_of(bin), locked.get());
  // The lock has to be set before the bin changes state, or the child would be taken along.
  pmf_element_set_locked_state(locked.get(), TRUE);
  EXPECT_EQ(pmf_element_set_state(bin.get(), PMF_STATE_PAUSED), PMF_STATE_CHANGE_SUCCESS);
  // The bin reports SUCCESS for PAUSED although this child never left NULL: a locked child neither
  // moves nor holds the result back.
  EXPECT_EQ(get_state(locked.get(), 0).state, PMF_STATE_NULL);
  pmf_element_set_state(bin.get(), PMF_STATE_NULL);
}

TEST_F(PipelineTest, AnAsyncChildKeepsThePipelinePendingUntilItPrerolls) {
  ElementRef sink = make_sink("sink", true);
  pmf_bin_add(bin(), sink.get());
  Feeder feeder(sink.get());

  EXPECT_EQ(pmf_element_set_state(pipeline_.get(), PMF_STATE_PAUSED), PMF_STATE_CHANGE_ASYNC);
  // A wait of 20 ms that ends in ASYNC shows the change is really held up, not just slow to
  // finish. READY is the last completed state and PAUSED the one pending.
  StateQuery q = get_state(pipeline_.get(), 20 * PMF_MSECOND);
  EXPECT_EQ(q.ret, PMF_STATE_CHANGE_ASYNC);
  EXPECT_EQ(q.state, PMF_STATE_READY);
  EXPECT_EQ(q.pending, PMF_STATE_PAUSED);

  feeder.push_one();
  q = get_state(pipeline_.get(), PMF_CLOCK_TIME_NONE);
  EXPECT_EQ(q.ret, PMF_STATE_CHANGE_SUCCESS);
  EXPECT_EQ(q.state, PMF_STATE_PAUSED);
  EXPECT_EQ(q.pending, PMF_STATE_VOID_PENDING);
  // The sink's own completion is not what the application sees; the message must come from the
  // pipeline, once its whole change is done.
  MessageRef done = pop(PMF_MESSAGE_ASYNC_DONE);
  ASSERT_TRUE(done);
  EXPECT_EQ(PMF_MESSAGE_SRC(done.get()), PMF_OBJECT(pipeline_.get()));
}

// A bin that, like the bins that build their insides while prerolling, holds its READY to
// PAUSED asynchronous with an async-start of its own until the test hands it the async-done.
PmfBinClass *self_async_parent_class = nullptr;

PmfStateChangeReturn self_async_change_state(PmfElement *element,
                                             PmfStateChange transition) noexcept {
  // The async-start goes in before the base class runs the transition, so the bin is already
  // marked as busy when its children, here none, are done. It is handed straight to the base
  // handler, as if a child had posted it.
  if (transition == PMF_STATE_CHANGE_READY_TO_PAUSED)
    self_async_parent_class->handle_message(
        PMF_BIN(element), pmf_message_new_async_start(PMF_OBJECT(element), FALSE));
  PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(self_async_parent_class)->change_state(element, transition);
  // The base class may answer SUCCESS because nothing below it is pending, so the result is
  // replaced with ASYNC to make the parent wait. A failure is passed on unchanged, or it would be
  // hidden behind a wait.
  if (transition == PMF_STATE_CHANGE_READY_TO_PAUSED && ret != PMF_STATE_CHANGE_FAILURE)
    return PMF_STATE_CHANGE_ASYNC;
  return ret;
}

GType self_async_bin_get_type() {
  // The static initialiser runs once, even with several threads, which matters because a type name
  // can be registered a single time.
  static GType type = [] {
    GTypeQuery query;
    // The subclass adds no fields, so it takes its class and instance sizes from the base type at
    // run time.
    g_type_query(PMF_TYPE_BIN, &query);
    return g_type_register_static_simple(
        PMF_TYPE_BIN, "PmfTestSelfAsyncBin", query.class_size,
        [](gpointer klass, gpointer) {
          // Class initialisation runs before the first instance exists, so the pointer is set
          // before change_state or the test can use it.
          self_async_parent_class = PMF_BIN_CLASS(g_type_class_peek_parent(klass));
          PMF_ELEMENT_CLASS(klass)->change_state = self_async_change_state;
        },
        query.instance_size, nullptr, GTypeFlags(0));
  }();
  return type;
}

TEST_F(PipelineTest, ABinSubclassHoldsItsParentWithAsyncMessagesOfItsOwn) {
  ElementRef inner = make(self_async_bin_get_type(), "inner");
  pmf_bin_add(bin(), inner.get());

  // The inner bin has no children, so ASYNC can come from nothing but its own async-start.
  EXPECT_EQ(pmf_element_set_state(pipeline_.get(), PMF_STATE_PAUSED), PMF_STATE_CHANGE_ASYNC);
  EXPECT_EQ(get_state(pipeline_.get(), 20 * PMF_MSECOND).ret, PMF_STATE_CHANGE_ASYNC);

  // The matching async-done takes the same way in as the async-start, through the base handler,
  // and lets inner and then the pipeline complete PAUSED.
  self_async_parent_class->handle_message(bin_of(inner),
                                          pmf_message_new_async_done(PMF_OBJECT(inner.get())));
  StateQuery q = get_state(pipeline_.get(), PMF_CLOCK_TIME_NONE);
  EXPECT_EQ(q.ret, PMF_STATE_CHANGE_SUCCESS);
  EXPECT_EQ(q.state, PMF_STATE_PAUSED);
  EXPECT_EQ(get_state(inner.get(), PMF_CLOCK_TIME_NONE).state, PMF_STATE_PAUSED);
}

TEST_F(PipelineTest, GoesOnToPlayingOnceANestedChildPrerolls) {
  ElementRef inner(kAdopt, PMF_ELEMENT(pmf_object_ref_sink(pmf_bin_new("inner"))));
  ElementRef sink = make_sink("sink", true);
  pmf_bin_add(bin_of(inner), sink.get());
  pmf_bin_add(bin(), inner.get());
  Feeder feeder(sink.get());

  // The target is PLAYING, but the change halts at PAUSED until the nested sink has data. One
  // buffer then has to complete the sink, inner and the pipeline in turn, and the pipeline goes on
  // to PLAYING without another set_state.
  EXPECT_EQ(pmf_element_set_state(pipeline_.get(), PMF_STATE_PLAYING), PMF_STATE_CHANGE_ASYNC);
  EXPECT_EQ(get_state(inner.get(), 0).ret, PMF_STATE_CHANGE_ASYNC);
  feeder.push_one();

  StateQuery q = get_state(pipeline_.get(), PMF_CLOCK_TIME_NONE);
  EXPECT_EQ(q.ret, PMF_STATE_CHANGE_SUCCESS);
  EXPECT_EQ(q.state, PMF_STATE_PLAYING);
  // The braced list copies both references, which keeps the elements alive for the loop.
  for (const ElementRef &element : {inner, sink}) {
    q = get_state(element.get(), PMF_CLOCK_TIME_NONE);
    EXPECT_EQ(q.state, PMF_STATE_PLAYING) << PMF_OBJECT_NAME(element.get());
    EXPECT_EQ(q.pending, PMF_STATE_VOID_PENDING);
  }
}

TEST_F(PipelineTest, AChildThatLosesItsStateTakesThePipelineBackUntilItPrerollsAgain) {
  ElementRef sink = make_sink("sink", true);
  pmf_bin_add(bin(), sink.get());
  Feeder feeder(sink.get());
  pmf_element_set_state(pipeline_.get(), PMF_STATE_PLAYING);
  feeder.push_one();
  ASSERT_EQ(get_state(pipeline_.get(), PMF_CLOCK_TIME_NONE).state, PMF_STATE_PLAYING);
  // Empties the bus, so that the ASYNC_DONE popped at the end can only belong to the second
  // preroll.
  while (pop(PMF_MESSAGE_ANY, 0)) {
  }

  // As after a flushing seek: the sink goes back to PAUSED and prerolls again.
  pmf_element_lost_state(sink.get());
  // A timeout of 0 is enough because the loss reaches the pipeline within the call above: it is
  // back at PAUSED with PLAYING pending.
  StateQuery q = get_state(pipeline_.get(), 0);
  EXPECT_EQ(q.ret, PMF_STATE_CHANGE_ASYNC);
  EXPECT_EQ(q.state, PMF_STATE_PAUSED);
  EXPECT_EQ(q.pending, PMF_STATE_PLAYING);

  // The test plays the sink's part instead of pushing a buffer: it first completes the sink's own
  // state change, then posts the async-done that tells the parent to look again.
  pmf_element_continue_state(sink.get(), PMF_STATE_CHANGE_SUCCESS);
  pmf_element_post_message(sink.get(), pmf_message_new_async_done(PMF_OBJECT(sink.get())));
  q = get_state(pipeline_.get(), PMF_CLOCK_TIME_NONE);
  EXPECT_EQ(q.ret, PMF_STATE_CHANGE_SUCCESS);
  EXPECT_EQ(q.state, PMF_STATE_PLAYING);
  EXPECT_EQ(get_state(sink.get(), 0).state, PMF_STATE_PLAYING);
  EXPECT_TRUE(pop(PMF_MESSAGE_ASYNC_DONE));
}

TEST_F(PipelineTest, ForwardedAsyncDoneOfALivePipelineStartsPlayback) {
  // A prerolling bin next to a live one: the pipeline answers NO_PREROLL, and the
  // prerolling bin's async-done reaches the application wrapped.
  g_object_set(pipeline_.get(), "message-forward", TRUE, nullptr);
  ElementRef play_bin(kAdopt, PMF_ELEMENT(pmf_object_ref_sink(pmf_bin_new("play_bin"))));
  ElementRef rec_bin(kAdopt, PMF_ELEMENT(pmf_object_ref_sink(pmf_bin_new("rec_bin"))));
  ElementRef play_sink = make_sink("play_sink", true);
  ElementRef rec_src = make_src("rec_source", -1);
  g_object_set(rec_src.get(), "is-live", TRUE, nullptr);
  // This sink waits for data too, but next to a live source, so rec_bin answers NO_PREROLL, and
  // that decides the result of the whole pipeline.
  ElementRef rec_sink = make_sink("rec_sink", true);
  pmf_bin_add(bin_of(play_bin), play_sink.get());
  pmf_bin_add_many(bin_of(rec_bin), rec_src.get(), rec_sink.get(), nullptr);
  ASSERT_TRUE(pmf_element_link(rec_src.get(), rec_sink.get()));
  pmf_bin_add_many(bin(), play_bin.get(), rec_bin.get(), nullptr);
  Feeder feeder(play_sink.get());

  EXPECT_EQ(pmf_element_set_state(pipeline_.get(), PMF_STATE_PAUSED), PMF_STATE_CHANGE_NO_PREROLL);
  feeder.push_one();
  bool play_bin_done = false;
  // Ends when the wanted message is found or when none arrives within the default timeout. The
  // flag tells the two apart.
  while (MessageRef message = pop(PMF_MESSAGE_ELEMENT)) {
    const GValue *value =
        pmf_structure_get_value(pmf_message_get_structure(message.get()), "message");
    ASSERT_TRUE(value != nullptr);
    // The forwarded message is borrowed from the structure of the outer one and is valid only
    // while that is held, here until the end of the iteration.
    auto *forwarded = reinterpret_cast<PmfMessage *>(pmf_value_get_mini_object(value));
    if (PMF_MESSAGE_TYPE(forwarded) == PMF_MESSAGE_ASYNC_DONE &&
        PMF_MESSAGE_SRC(forwarded) == PMF_OBJECT(play_bin.get())) {
      play_bin_done = true;
      break;
    }
  }
  ASSERT_TRUE(play_bin_done);
  // The recording sink still waits for data, which its live source sends once PLAYING.
  EXPECT_EQ(pmf_element_set_state(pipeline_.get(), PMF_STATE_PLAYING), PMF_STATE_CHANGE_ASYNC);
  // No feeder serves rec_sink, so this wait ends through the buffers its live source sends.
  StateQuery q = get_state(pipeline_.get(), PMF_CLOCK_TIME_NONE);
  EXPECT_EQ(q.state, PMF_STATE_PLAYING);
  EXPECT_EQ(get_state(rec_sink.get(), PMF_CLOCK_TIME_NONE).state, PMF_STATE_PLAYING);
}

TEST_F(PipelineTest, PostsEndOfStreamOnceWhenEverySinkIsDone) {
  // Two streams of different lengths, one of them inside a bin.
  ElementRef inner(kAdopt, PMF_ELEMENT(pmf_object_ref_sink(pmf_bin_new("inner"))));
  ElementRef short_src = make_src("short_src", 2);
  ElementRef short_sink = make_sink("short_sink", true);
  ElementRef long_src = make_src("long_src", 200);
  ElementRef long_sink = make_sink("long_sink", true);
  pmf_bin_add_many(bin_of(inner), long_src.get(), long_sink.get(), nullptr);
  // The short stream ends after 2 buffers while the one in inner has 200 to go, so the pipeline
  // has to hold back its end of stream until inner has reported its own.
  pmf_bin_add_many(bin(), short_src.get(), short_sink.get(), inner.get(), nullptr);
  ASSERT_TRUE(pmf_element_link(short_src.get(), short_sink.get()));
  ASSERT_TRUE(pmf_element_link(long_src.get(), long_sink.get()));

  ASSERT_NE(pmf_element_set_state(pipeline_.get(), PMF_STATE_PLAYING), PMF_STATE_CHANGE_FAILURE);
  MessageRef eos = pop(PMF_MESSAGE_EOS);
  ASSERT_TRUE(eos);
  EXPECT_EQ(PMF_MESSAGE_SRC(eos.get()), PMF_OBJECT(pipeline_.get()));
  // Both sinks must have seen the end by the time the pipeline's message is out; a message sent
  // after the first sink alone would most likely fail on long_sink.
  EXPECT_TRUE(pmf::test::test_sink_get_stats(short_sink.get()).eos);
  EXPECT_TRUE(pmf::test::test_sink_get_stats(long_sink.get()).eos);
  EXPECT_EQ(pmf::test::test_sink_get_stats(long_sink.get()).buffers, 200u);
  // Keeps listening for another 100 ms, so a second end of stream, for example one per sink, is
  // caught.
  EXPECT_FALSE(pop(PMF_MESSAGE_EOS, 100 * PMF_MSECOND));
}

TEST_F(PipelineTest, RunsAndStopsRepeatedly) {
  ElementRef src = make_src("src", 20);
  ElementRef filter = make(pmf::test::test_filter_get_type(), "filter");
  ElementRef sink = make_sink("sink", true);
  pmf_bin_add_many(bin(), src.get(), filter.get(), sink.get(), nullptr);
  ASSERT_TRUE(pmf_element_link_many(src.get(), filter.get(), sink.get(), nullptr));

  for (int run = 0; run < 40; ++run) {
    ASSERT_NE(pmf_element_set_state(pipeline_.get(), PMF_STATE_PLAYING), PMF_STATE_CHANGE_FAILURE);
    // Run 0 plays to the end, run 1 is stopped at once, and so on. Each even run after the first
    // therefore also checks that a stream cut short leaves nothing behind that keeps the next one
    // from finishing.
    if (run % 2 == 0) {
      // Half of the runs stop at once, while data flows and the state change completes.
      ASSERT_TRUE(pop(PMF_MESSAGE_EOS)) << "run " << run;
      EXPECT_EQ(get_state(pipeline_.get(), PMF_CLOCK_TIME_NONE).state, PMF_STATE_PLAYING);
    }
    // SUCCESS means the way down is complete when the call returns, so the next run starts from
    // NULL and the sink can be checked without waiting.
    ASSERT_EQ(pmf_element_set_state(pipeline_.get(), PMF_STATE_NULL), PMF_STATE_CHANGE_SUCCESS)
        << "run " << run;
    EXPECT_EQ(get_state(sink.get(), 0).state, PMF_STATE_NULL);
  }
}

}  // namespace
