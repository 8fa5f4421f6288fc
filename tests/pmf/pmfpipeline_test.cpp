// Pipelines: choosing the clock, the base time on the way to PLAYING (running time going on
// across PAUSED), the delay, and flushing the bus on the way to NULL.

#include "tests/support/pmf_test_chain.h"
#include "tests/support/pmf_test_clock.h"
#include "tests/support/pmf_test_elements.h"
#include "tests/support/pmf_test_probe.h"

#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

#include <gtest/gtest.h>

namespace {

using pmf::kAdopt;
using pmf::kNewRef;
using pmf::test::MessageRef;
using ClockRef = pmf::ObjectRef<PmfClock>;
using ElementRef = pmf::ObjectRef<PmfElement>;

// A subtype of |parent| whose elements provide the clock kept in their "provided-clock" data.
GType clocking_type(GType parent, const gchar *name) {
  // The subtype adds no fields of its own, so the sizes queried from the parent serve for its
  // class and instance too.
  GTypeQuery query;
  g_type_query(parent, &query);
  return g_type_register_static_simple(
      parent, name, query.class_size,
      [](gpointer klass, gpointer) {
        // Runs when the subtype's class is initialised and replaces the inherited provide_clock.
        // The lambdas capture nothing, which lets them convert to plain function pointers; the
        // clock has to come from the element's data instead.
        PMF_ELEMENT_CLASS(klass)->provide_clock = [](PmfElement *element) noexcept {
          auto *clock =
              static_cast<PmfClock *>(g_object_get_data(G_OBJECT(element), "provided-clock"));
          // g_object_get_data only lends the pointer, so a reference is added for the caller to
          // own. An element without the data provides no clock.
          return clock ? PMF_CLOCK(g_object_ref(clock)) : nullptr;
        };
      },
      query.instance_size, nullptr, GTypeFlags(0));
}

// The static local registers the type on the first call only; GObject refuses to register the same
// type name a second time.
GType clocking_src_type() {
  static GType type = clocking_type(pmf::test::test_src_get_type(), "PmfTestClockingSrc");
  return type;
}

GType clocking_sink_type() {
  static GType type = clocking_type(pmf::test::test_sink_get_type(), "PmfTestClockingSink");
  return type;
}

ElementRef make_providing(GType type, const gchar *name, PmfClock *clock) {
  ElementRef element(kAdopt, pmf::test::make_test_element(type, name));
  // The element holds its own reference to the clock and drops it through g_object_unref when the
  // data is replaced or the element goes away, so the clock doesn't depend on the caller's
  // reference.
  g_object_set_data_full(G_OBJECT(element.get()), "provided-clock", g_object_ref(clock),
                         g_object_unref);
  return element;
}

ClockRef named_clock(const gchar *name) {
  ClockRef clock(kAdopt, pmf::test::manual_clock_new());
  pmf_object_set_name(PMF_OBJECT(clock.get()), name);
  return clock;
}

// Each test gets a new pipeline and its bus, and the pipeline is brought back to NULL before
// either reference is dropped.
class PipelineTest : public testing::Test {
 protected:
  // pmf_object_ref_sink turns the floating reference of the new pipeline into one that can be
  // adopted.
  PipelineTest()
      : pipeline_(kAdopt, PMF_ELEMENT(pmf_object_ref_sink(pmf_pipeline_new("pipeline")))),
        bus_(kAdopt, pmf_pipeline_get_bus(pipeline())) {}
  // The body runs before the members are destroyed, so the pipeline is still held here, also when
  // a failed ASSERT has cut the test short.
  ~PipelineTest() override {
    EXPECT_EQ(pmf_element_set_state(pipeline_.get(), PMF_STATE_NULL), PMF_STATE_CHANGE_SUCCESS);
  }

  PmfPipeline *pipeline() const { return PMF_PIPELINE(pipeline_.get()); }
  PmfBin *bin() const { return PMF_BIN(pipeline_.get()); }

  // Only SUCCESS is accepted, so a change that finishes later counts as a failure. A failed ASSERT
  // returns from this helper alone, and the calling test carries on.
  void set_state(PmfState state) {
    ASSERT_EQ(pmf_element_set_state(pipeline_.get(), state), PMF_STATE_CHANGE_SUCCESS);
  }

  // Must stay declared before bus_: members are initialised in this order, and the initialiser of
  // bus_ reads pipeline_ through pipeline().
  ElementRef pipeline_;
  pmf::ObjectRef<PmfBus> bus_;
};

TEST_F(PipelineTest, ChoosesTheProviderClosestToTheSources) {
  ClockRef src_clock = named_clock("src_clock");
  ClockRef sink_clock = named_clock("sink_clock");
  struct Case {
    const gchar *name;
    bool src_provides, sink_provides;
    PmfClock *expected;  // NULL: the system clock
  };
  const Case cases[] = {
      {"both provide", true, true, src_clock.get()},
      {"only the sink provides", false, true, sink_clock.get()},
      {"none provides", false, false, nullptr},
  };
  // The fallback is compared by address, so this must be the very object the pipeline falls back
  // to.
  ClockRef system_clock(kAdopt, pmf_system_clock_obtain());
  for (const Case &c : cases) {
    // Each case builds its own pipeline, so that no clock or element is carried over from the case
    // before; the fixture's pipeline isn't used.
    ElementRef pipeline(kAdopt, PMF_ELEMENT(pmf_object_ref_sink(pmf_pipeline_new(nullptr))));
    ElementRef src = c.src_provides
                         ? make_providing(clocking_src_type(), "src", src_clock.get())
                         : ElementRef(kAdopt, pmf::test::make_test_element(
                                                  pmf::test::test_src_get_type(), "src"));
    ElementRef sink = c.sink_provides
                          ? make_providing(clocking_sink_type(), "sink", sink_clock.get())
                          : ElementRef(kAdopt, pmf::test::make_test_element(
                                                   pmf::test::test_sink_get_type(), "sink"));
    // Added sink first, so that the order of addition does not decide.
    pmf_bin_add_many(PMF_BIN(pipeline.get()), sink.get(), src.get(), nullptr);
    // The link is what makes src the upstream element, and so the closer one to the sources when
    // both provide a clock.
    ASSERT_TRUE(pmf_element_link(src.get(), sink.get()));

    // Asks for the clock without any state change, so the choice is made from the elements present
    // and their links.
    ClockRef clock(kAdopt, pmf_pipeline_get_clock(PMF_PIPELINE(pipeline.get())));
    EXPECT_EQ(clock.get(), c.expected ? c.expected : system_clock.get()) << c.name;
  }
}

TEST_F(PipelineTest, AFixedClockWinsUntilTheChoiceIsGivenBack) {
  ClockRef provided = named_clock("provided");
  ClockRef fixed = named_clock("fixed");
  pmf_bin_add(bin(), pmf::test::probe_new("probe", {.clock = provided.get()}));

  // The provider is already in the bin at this point, so the fixed clock has something to win
  // against.
  pmf_pipeline_use_clock(pipeline(), fixed.get());
  EXPECT_TRUE(PMF_OBJECT_FLAG_IS_SET(pipeline(), PMF_PIPELINE_FLAG_FIXED_CLOCK));
  EXPECT_EQ(ClockRef(kAdopt, pmf_pipeline_get_clock(pipeline())).get(), fixed.get());
  // Null is a fixed choice as well: the pipeline then reports no clock at all, and falls back
  // neither to the provider nor to the system clock.
  pmf_pipeline_use_clock(pipeline(), nullptr);
  EXPECT_EQ(ClockRef(kAdopt, pmf_pipeline_get_clock(pipeline())).get(), nullptr);
  pmf_pipeline_auto_clock(pipeline());
  EXPECT_EQ(ClockRef(kAdopt, pmf_pipeline_get_clock(pipeline())).get(), provided.get());
}

TEST_F(PipelineTest, GivesItsClockToEveryElementAndAnnouncesIt) {
  ClockRef provided = named_clock("provided");
  // The provider sits directly in the pipeline and "deep" one bin further down, so the clock has
  // to pass through the inner bin to reach it.
  ElementRef inner(kAdopt, PMF_ELEMENT(pmf_object_ref_sink(pmf_bin_new("inner"))));
  ElementRef deep(kAdopt, PMF_ELEMENT(pmf_object_ref_sink(pmf::test::probe_new("deep", {}))));
  pmf_bin_add(PMF_BIN(inner.get()), deep.get());
  pmf_bin_add_many(bin(), pmf::test::probe_new("provider", {.clock = provided.get()}), inner.get(),
                   nullptr);

  set_state(PMF_STATE_PLAYING);
  MessageRef message = pmf::test::pop_message(bus_.get(), PMF_MESSAGE_NEW_CLOCK);
  ASSERT_TRUE(message);
  // Only borrowed from the message, so it isn't released here and is read while message is still
  // alive.
  PmfClock *announced = nullptr;
  pmf_message_parse_new_clock(message.get(), &announced);
  EXPECT_EQ(announced, provided.get());
  EXPECT_EQ(ClockRef(kAdopt, pmf_element_get_clock(deep.get())).get(), provided.get());
}

TEST_F(PipelineTest, RunningTimeGoesOnAcrossPausedAndStartsAgainAfterReady) {
  ClockRef clock(kAdopt, pmf::test::manual_clock_new());
  // With a fixed manual clock, time stands still between the calls that set it, which makes the
  // sums below exact.
  pmf_pipeline_use_clock(pipeline(), clock.get());
  ElementRef child(kAdopt, PMF_ELEMENT(pmf_object_ref_sink(pmf::test::probe_new("child", {}))));
  pmf_bin_add(bin(), child.get());
  // Reads the value anew at each call, as every move to PLAYING may change it.
  auto base_time = [this] { return pmf_element_get_base_time(pipeline_.get()); };

  pmf::test::manual_clock_set_time(clock.get(), 1000);
  set_state(PMF_STATE_PLAYING);
  // No running time has passed yet, so the base time is the clock time itself, and the child gets
  // the same value.
  EXPECT_EQ(base_time(), 1000u);
  EXPECT_EQ(pmf_element_get_base_time(child.get()), 1000u);

  pmf::test::manual_clock_set_time(clock.get(), 1500);
  set_state(PMF_STATE_PAUSED);
  // Clock time less base time at the moment of pausing: 1500 - 1000 = 500.
  EXPECT_EQ(pmf_pipeline_get_last_stream_time(pipeline()), 500u);

  pmf::test::manual_clock_set_time(clock.get(), 4000);
  set_state(PMF_STATE_PLAYING);
  // 4000 - 500 = 3500. The 2500 units spent in PAUSED move the base time and don't count as
  // running time.
  EXPECT_EQ(base_time(), 3500u);  // running time 500 at clock time 4000

  // A delay gives the elements time to get going; a new run starts from running time 0.
  g_object_set(pipeline_.get(), "delay", G_GUINT64_CONSTANT(20), nullptr);
  // Going down to READY forgets the running time, where stopping at PAUSED would have kept it.
  set_state(PMF_STATE_READY);
  pmf::test::manual_clock_set_time(clock.get(), 6000);
  set_state(PMF_STATE_PLAYING);
  // Clock time 6000, less running time 0, plus the delay of 20.
  EXPECT_EQ(base_time(), 6020u);

  // Without a start time the application keeps the base time.
  set_state(PMF_STATE_PAUSED);
  // NONE switches off the pipeline's own calculation. The 7 set next therefore survives a clock
  // time of 9000 and the delay of 20, and is still handed to the child.
  pmf_pipeline_set_new_stream_time(pipeline(), PMF_CLOCK_TIME_NONE);
  pmf_element_set_base_time(pipeline_.get(), 7);
  pmf::test::manual_clock_set_time(clock.get(), 9000);
  set_state(PMF_STATE_PLAYING);
  EXPECT_EQ(base_time(), 7u);
  EXPECT_EQ(pmf_element_get_base_time(child.get()), 7u);
}

TEST_F(PipelineTest, FlushesTheBusOnTheWayToNullWhenAsked) {
  struct Case {
    gboolean auto_flush;
    bool kept;
  };
  // Both rounds use the same pipeline and go from NULL to READY and back, with only the property
  // changed between them.
  for (const Case c : {Case{TRUE, false}, Case{FALSE, true}}) {
    g_object_set(pipeline_.get(), "auto-flush-bus", c.auto_flush, nullptr);
    set_state(PMF_STATE_READY);
    // Empties the bus of whatever the change to READY posted, so the message posted next is the
    // one under test.
    while (pmf::test::pop_message(bus_.get(), PMF_MESSAGE_ANY, 0)) {
    }
    pmf_bus_post(bus_.get(), pmf_message_new_application(PMF_OBJECT(pipeline_.get()),
                                                         pmf_structure_new_empty("left")));
    // The step from READY to NULL is where the bus is flushed: with TRUE the "left" message is
    // gone afterwards, with FALSE it can still be popped.
    set_state(PMF_STATE_NULL);
    EXPECT_EQ(static_cast<bool>(pmf::test::pop_message(bus_.get(), PMF_MESSAGE_APPLICATION, 0)),
              c.kept)
        << "auto-flush-bus " << c.auto_flush;
  }

  // The bus takes messages again once the pipeline leaves NULL.
  g_object_set(pipeline_.get(), "auto-flush-bus", TRUE, nullptr);
  set_state(PMF_STATE_READY);
  pmf_bus_post(bus_.get(), pmf_message_new_application(PMF_OBJECT(pipeline_.get()),
                                                       pmf_structure_new_empty("again")));
  EXPECT_TRUE(pmf::test::pop_message(bus_.get(), PMF_MESSAGE_APPLICATION, 0));
}

TEST_F(PipelineTest, PropertiesReadBackWhatWasSet) {
  // Both variables start out different from the expected defaults, 0 and TRUE, so the checks fail
  // if g_object_get leaves them unwritten.
  guint64 delay = 1;
  gboolean auto_flush = FALSE;
  g_object_get(pipeline_.get(), "delay", &delay, "auto-flush-bus", &auto_flush, nullptr);
  EXPECT_EQ(delay, 0u);
  EXPECT_TRUE(auto_flush);
  // The delay is passed through varargs, where a plain 5 would be an int and narrower than the 64
  // bits read for a guint64 property.
  g_object_set(pipeline_.get(), "delay", G_GUINT64_CONSTANT(5), "auto-flush-bus", FALSE, nullptr);
  EXPECT_EQ(pmf_pipeline_get_delay(pipeline()), 5u);
  EXPECT_FALSE(pmf_pipeline_get_auto_flush_bus(pipeline()));
}

}  // namespace
