// compare between test pads: pairs of buffers in, the "sink" buffer out; a "delta" message for
// a pair that differs in content (by "method" and "threshold") or in the chosen "meta"; "sink"
// buffers pass alone once "check" ended; the stream ends with "sink".
#include "tests/support/pmf_test_pads.h"

#include <pmf/pmf.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace pmf::debugutilsteskor::test {
namespace {

using pmf::test::PadRef;

// Drives a compare element by hand, with no pipeline around it: two source pads feed its "sink"
// and "check" inputs, and a recorder takes what leaves "src". SetUp wires and starts the element,
// push_pair hands over one buffer for each input, and deltas empties the bus of what was posted
// about them. The parameterised test puts the pair under test between two pairs with equal bytes,
// then compares both the messages and the output. The last test ends "check" first and feeds
// "sink" alone.
class CompareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    element_ = pmf_element_factory_make("compare", nullptr);
    ASSERT_NE(element_, nullptr);
    // Sinking turns the floating reference from the factory into one the fixture owns, which the
    // unref in TearDown gives back.
    pmf_object_ref_sink(element_);
    bus_ = pmf_bus_new();
    pmf_element_set_bus(element_, bus_);
    // These are source pads, each named after the input of the element it feeds.
    for (auto [pad, name] : {std::pair{&sink_up_, "sink"}, std::pair{&check_up_, "check"}}) {
      *pad = pmf::test::make_pad(name, PMF_PAD_SRC);
      PmfPad *target = pmf_element_get_static_pad(element_, name);
      ASSERT_EQ(pmf_pad_link(pad->get(), target), PMF_PAD_LINK_OK);
      pmf_object_unref(target);
      pmf_pad_set_active(pad->get(), TRUE);
    }
    downstream_ = recorder_.make_sink();
    PmfPad *src = pmf_element_get_static_pad(element_, "src");
    ASSERT_EQ(pmf_pad_link(src, downstream_.get()), PMF_PAD_LINK_OK);
    pmf_object_unref(src);
    ASSERT_NE(pmf_element_set_state(element_, PMF_STATE_PLAYING), PMF_STATE_CHANGE_FAILURE);
    // The segment goes in on "sink" alone and is the "newsegment" that heads the expected output
    // lists; its stop of -1 leaves it open-ended.
    ASSERT_TRUE(pmf_pad_push_event(
        sink_up_.get(), pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_TIME, 0, -1, 0)));
  }
  void TearDown() override {
    pmf_element_set_state(element_, PMF_STATE_NULL);
    // The bus is detached before it is emptied, so the element cannot post to it afterwards.
    pmf_element_set_bus(element_, nullptr);
    while (PmfMessage *message = pmf_bus_pop(bus_))
      pmf_message_unref(message);
    pmf_object_unref(bus_);
    pmf_object_unref(element_);
  }

  // The number is stored as the offset, so two buffers can carry the same bytes and still differ
  // in metadata. The caller owns the result until a push takes it over.
  static PmfBuffer *buffer(guint64 number, std::vector<guint8> bytes, PmfClockTime timestamp = 0) {
    PmfBuffer *buf = pmf_buffer_new_and_alloc(static_cast<guint>(bytes.size()));
    memcpy(PMF_BUFFER_DATA(buf), bytes.data(), bytes.size());
    PMF_BUFFER_OFFSET(buf) = number;
    PMF_BUFFER_TIMESTAMP(buf) = timestamp;
    return buf;
  }

  // Pushes |check| on "check" from another thread and |sink| on "sink": whichever comes
  // second completes the pair. Returns what the push on "sink" returned.
  PmfFlowReturn push_pair(PmfBuffer *sink, PmfBuffer *check) {
    // The first push of a pair may wait for its partner, so one thread doing both could hang. The
    // join keeps the captured locals alive for the lambda and means both pushes are over before
    // the bus is read.
    std::thread other([&] { EXPECT_EQ(pmf_pad_push(check_up_.get(), check), PMF_FLOW_OK); });
    const PmfFlowReturn ret = pmf_pad_push(sink_up_.get(), sink);
    other.join();
    return ret;
  }

  // The "delta" messages so far, as text.
  std::vector<std::string> deltas() {
    std::vector<std::string> out;
    // Popping removes the messages, so a second call returns just the newer ones; other message
    // types are dropped.
    while (PmfMessage *message = pmf_bus_pop(bus_)) {
      if (PMF_MESSAGE_TYPE(message) == PMF_MESSAGE_ELEMENT) {
        pmf::GCharPtr text(pmf_structure_to_string(pmf_message_get_structure(message)));
        out.emplace_back(text.get());
      }
      pmf_message_unref(message);
    }
    return out;
  }

  PmfElement *element_ = nullptr;
  PmfBus *bus_ = nullptr;
  PadRef sink_up_;
  PadRef check_up_;
  pmf::test::Recorder recorder_;
  PadRef downstream_;
};

struct PairCase {
  const char *name;
  const char *properties;  // "name=value" pairs for g_object_set, as text
  std::vector<guint8> sink;
  std::vector<guint8> check;
  // The "sink" buffer keeps timestamp 0, so a nonzero value here makes the pair differ in its
  // timestamps.
  PmfClockTime check_timestamp;
  std::vector<std::string> expected;
};

class ComparePairs : public CompareTest, public ::testing::WithParamInterface<PairCase> {};

TEST_P(ComparePairs, PostDeltaWhenTheyDiffer) {
  const PairCase &c = GetParam();
  if (*c.properties) {
    gchar **pairs = g_strsplit(c.properties, " ", -1);
    for (gchar **pair = pairs; *pair; pair++) {
      gchar **kv = g_strsplit(*pair, "=", 2);
      // The value is parsed from text according to the property's type, so "method=max" and
      // "threshold=3" can share one string.
      pmf_util_set_object_arg(G_OBJECT(element_), kv[0], kv[1]);
      g_strfreev(kv);
    }
    g_strfreev(pairs);
  }
  ASSERT_EQ(push_pair(buffer(1, {1, 2, 3, 4}), buffer(9, {1, 2, 3, 4})), PMF_FLOW_OK);
  // With {5, 6, 7} against {5, 9, 7} the largest byte difference is 9 - 6 = 3. Threshold 3 expects
  // no message and threshold 2 expects one with content 3, so the difference has to exceed the
  // threshold.
  ASSERT_EQ(push_pair(buffer(2, c.sink), buffer(2, c.check, c.check_timestamp)), PMF_FLOW_OK);
  ASSERT_EQ(push_pair(buffer(3, {0}), buffer(3, {0})), PMF_FLOW_OK);
  EXPECT_EQ(deltas(), c.expected);
  // The output is the same for all cases: a pair that differs is reported, but its "sink" buffer
  // still goes on.
  EXPECT_EQ(recorder_.items(),
            (std::vector<std::string>{"newsegment", "buffer 1", "buffer 2", "buffer 3"}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ComparePairs,
    ::testing::Values(
        // The first pair differs in its offset: with "meta" at none, it is not looked at.
        PairCase{"EqualPairsPostNothing", "meta=0", {5, 6, 7}, {5, 6, 7}, 0, {}},
        PairCase{"OneAlteredByte",
                 "meta=0",
                 {5, 6, 7},
                 {5, 9, 7},
                 0,
                 {"delta, content=(double)1, meta=(PmfCompareMeta)0"}},
        PairCase{"SizesDiffer",
                 "meta=0",
                 {5, 6, 7},
                 {5, 6},
                 0,
                 {"delta, content=(double)1, meta=(PmfCompareMeta)0"}},
        PairCase{"MaxBelowThreshold", "meta=0 method=max threshold=3", {5, 6, 7}, {5, 9, 7}, 0, {}},
        PairCase{"MaxAboveThreshold",
                 "meta=0 method=max threshold=2",
                 {5, 6, 7},
                 {5, 9, 7},
                 0,
                 {"delta, content=(double)3, meta=(PmfCompareMeta)0"}},
        PairCase{"TimestampsDiffer",
                 "meta=timestamps",
                 {5, 6, 7},
                 {5, 6, 7},
                 PMF_SECOND,
                 {"delta, content=(double)0, meta=(PmfCompareMeta)timestamps",
                  "delta, content=(double)0, meta=(PmfCompareMeta)timestamps"}}),
    [](const ::testing::TestParamInfo<PairCase> &case_info) { return case_info.param.name; });

TEST_F(CompareTest, SinkBuffersPassAloneOnceCheckEnded) {
  // The end of "check" has to come first, because this test pushes from one thread and nobody
  // would supply a partner for the "sink" buffers.
  ASSERT_TRUE(pmf_pad_push_event(check_up_.get(), pmf_event_new_eos()));
  EXPECT_EQ(pmf_pad_push(sink_up_.get(), buffer(1, {1})), PMF_FLOW_OK);
  EXPECT_EQ(pmf_pad_push(sink_up_.get(), buffer(2, {2})), PMF_FLOW_OK);
  EXPECT_TRUE(pmf_pad_push_event(sink_up_.get(), pmf_event_new_eos()));
  EXPECT_EQ(recorder_.items(),
            (std::vector<std::string>{"newsegment", "buffer 1", "buffer 2", "eos"}));
  EXPECT_EQ(deltas(), std::vector<std::string>{});
}

}  // namespace
}  // namespace pmf::debugutilsteskor::test
