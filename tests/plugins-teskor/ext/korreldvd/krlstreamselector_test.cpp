// The DVD stream selector between test pads: the first pad to deliver becomes active,
// "select-pad" switches and marks the next buffer discontinuous, the property switch only to
// a pad that has seen data, releasing the active pad, events on inactive pads, buffer
// allocation and caps.
#include "plugins-teskor/ext/korreldvd/krlstreamselector.h"
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugins-teskor/ext/korreldvd/korreldvd-events.h"
#include "tests/support/pmf_test_pads.h"

namespace pmf::korreldvd::test {
namespace {

using pmf::test::PadRef;

// What reaches the downstream pad goes into one log, got_: a buffer as its offset, with "d"
// appended when it is marked discontinuous, an event as its DVD command or else its type name. One
// vector comparison thus checks content and order together.
class StreamSelectorTest : public ::testing::Test {
 public:
  void SetUp() override {
    sel_ = PMF_ELEMENT(pmf_object_ref_sink(g_object_new(KRL_TYPE_STREAM_SELECTOR, nullptr)));
    out_ = pmf::test::make_pad("out", PMF_PAD_SINK);
    // The callbacks below are lambdas without captures, as they must convert to C function
    // pointers, so they find the fixture through the pad's private data.
    pmf_pad_set_element_private(out_.get(), this);
    pmf_pad_set_chain_function(out_.get(), [](PmfPad *p, PmfBuffer *b) -> PmfFlowReturn {
      auto *self = static_cast<StreamSelectorTest *>(pmf_pad_get_element_private(p));
      self->got_.push_back(std::to_string(PMF_BUFFER_OFFSET(b)) +
                           (PMF_BUFFER_FLAG_IS_SET(b, PMF_BUFFER_FLAG_DISCONT) ? "d" : ""));
      pmf_buffer_unref(b);
      return PMF_FLOW_OK;
    });
    pmf_pad_set_event_function(out_.get(), [](PmfPad *p, PmfEvent *e) -> gboolean {
      auto *self = static_cast<StreamSelectorTest *>(pmf_pad_get_element_private(p));
      const gchar *command = dvd_event_command(e);
      // Events without a DVD command are logged by type name, such as "eos".
      self->got_.push_back(command ? command : PMF_EVENT_TYPE_NAME(e));
      pmf_event_unref(e);
      return TRUE;
    });
    pmf_pad_set_getcaps_function(
        out_.get(), [](PmfPad *) -> PmfCaps * { return pmf_caps_from_string("audio/x-raw-int"); });
    pmf_pad_set_active(out_.get(), TRUE);
    PmfPad *src = pmf_element_get_static_pad(sel_, "src");
    EXPECT_EQ(pmf_pad_link(src, out_.get()), PMF_PAD_LINK_OK);
    pmf_object_unref(src);
    for (int i = 0; i < 2; i++)
      add_input();
    EXPECT_NE(pmf_element_set_state(sel_, PMF_STATE_PLAYING), PMF_STATE_CHANGE_FAILURE);
  }

  void TearDown() override {
    pmf_element_set_state(sel_, PMF_STATE_NULL);
    for (size_t i = 0; i < inputs_.size(); i++) {
      // A test that releases a pad itself leaves null here, so that the pad is not released twice.
      if (!sinks_[i])
        continue;
      pmf_pad_unlink(inputs_[i].get(), sinks_[i]);
      pmf_element_release_request_pad(sel_, sinks_[i]);
      pmf_object_unref(sinks_[i]);
    }
    pmf_object_unref(sel_);
  }

  // Entries of inputs_ and sinks_ at the same index are linked to each other. Both vectors grow
  // here together, and the assertion on a missing pad returns before either does. The request
  // pad's reference stays in sinks_ until the pad is released.
  void add_input() {
    PmfPad *sink = pmf_element_get_request_pad(sel_, "sink%d");
    ASSERT_NE(sink, nullptr);
    PadRef in = pmf::test::make_pad("in", PMF_PAD_SRC);
    pmf_pad_set_active(in.get(), TRUE);
    EXPECT_EQ(pmf_pad_link(in.get(), sink), PMF_PAD_LINK_OK);
    inputs_.push_back(std::move(in));
    sinks_.push_back(sink);
  }

  PmfFlowReturn push(int input, guint64 number) {
    return pmf_pad_push(inputs_[input].get(), pmf::test::numbered_buffer(number));
  }
  bool select(int input) {
    return pmf_pad_push_event(inputs_[input].get(), dvd_event_new("select-pad"));
  }
  // Drops the reference that g_object_get took, so the result is for comparing with sinks_, which
  // holds its own references, and not for keeping.
  PmfPad *active() {
    PmfPad *pad = nullptr;
    g_object_get(sel_, "active-pad", &pad, NULL);
    if (pad)
      pmf_object_unref(pad);
    return pad;
  }

  PmfElement *sel_ = nullptr;
  PadRef out_;
  std::vector<PadRef> inputs_;
  std::vector<PmfPad *> sinks_;
  std::vector<std::string> got_;
};

TEST_F(StreamSelectorTest, FirstPadToDeliverBecomesActive) {
  EXPECT_EQ(active(), nullptr);
  EXPECT_EQ(push(1, 10), PMF_FLOW_OK);
  EXPECT_EQ(active(), sinks_[1]);
  // Pad 1 delivered first, so pad 0's buffer is refused and leaves no entry in got_.
  EXPECT_EQ(push(0, 1), PMF_FLOW_NOT_LINKED);
  EXPECT_EQ(got_, std::vector<std::string>{"10"});
  guint n_pads;
  g_object_get(sel_, "n-pads", &n_pads, NULL);
  EXPECT_EQ(n_pads, 2u);
  gboolean is_active;
  g_object_get(sinks_[1], "active", &is_active, NULL);
  EXPECT_TRUE(is_active);
  g_object_get(sinks_[0], "active", &is_active, NULL);
  EXPECT_FALSE(is_active);
}

TEST_F(StreamSelectorTest, SelectPadSwitchesAndMarksTheNextBufferDiscont) {
  ASSERT_EQ(push(0, 1), PMF_FLOW_OK);
  EXPECT_TRUE(select(1));
  EXPECT_EQ(active(), sinks_[1]);
  // Buffer 2 uses up the mark of the switch: it is logged as "2d" and buffer 3 as plain "3".
  EXPECT_EQ(push(1, 2), PMF_FLOW_OK);
  EXPECT_EQ(push(1, 3), PMF_FLOW_OK);
  EXPECT_EQ(push(0, 4), PMF_FLOW_NOT_LINKED);
  // "select-pad" itself goes no further.
  EXPECT_EQ(got_, (std::vector<std::string>{"1", "2d", "3"}));
}

TEST_F(StreamSelectorTest, PropertySwitchNeedsDataButMarksDiscontAnyway) {
  ASSERT_EQ(push(0, 1), PMF_FLOW_OK);
  g_object_set(sel_, "active-pad", sinks_[1], NULL);
  // Pad 1 has delivered nothing yet, so pad 0 stays active, but its next buffer still gets the
  // mark.
  EXPECT_EQ(active(), sinks_[0]);
  EXPECT_EQ(push(0, 2), PMF_FLOW_OK);
  EXPECT_EQ(got_, (std::vector<std::string>{"1", "2d"}));
  // Once the pad has seen a buffer the switch takes.
  EXPECT_EQ(push(1, 3), PMF_FLOW_NOT_LINKED);
  // Buffer 3 was refused, yet it counted as data seen, which is what lets this switch succeed.
  g_object_set(sel_, "active-pad", sinks_[1], NULL);
  EXPECT_EQ(active(), sinks_[1]);
}

TEST_F(StreamSelectorTest, FlushStopClearsTheSeenMark) {
  ASSERT_EQ(push(0, 1), PMF_FLOW_OK);
  // The refused buffer sets the seen mark. Without the flush that follows, the property switch
  // below would succeed, as in the test before.
  EXPECT_EQ(push(1, 2), PMF_FLOW_NOT_LINKED);
  EXPECT_TRUE(pmf_pad_push_event(inputs_[1].get(), pmf_event_new_flush_start()));
  EXPECT_TRUE(pmf_pad_push_event(inputs_[1].get(), pmf_event_new_flush_stop()));
  // The flush stop is itself an event, so the pad counts as seen again only after the next.
  g_object_set(sel_, "active-pad", sinks_[1], NULL);
  EXPECT_EQ(active(), sinks_[0]);
}

TEST_F(StreamSelectorTest, ReleasingTheActivePadLeavesNone) {
  ASSERT_EQ(push(0, 1), PMF_FLOW_OK);
  pmf_pad_unlink(inputs_[0].get(), sinks_[0]);
  pmf_element_release_request_pad(sel_, sinks_[0]);
  pmf_object_unref(sinks_[0]);
  // Tells TearDown that this pad is already released.
  sinks_[0] = nullptr;
  EXPECT_EQ(active(), nullptr);
  guint n_pads;
  g_object_get(sel_, "n-pads", &n_pads, NULL);
  EXPECT_EQ(n_pads, 1u);
  // With no active pad the selector is back in its starting state, where the first pad to deliver
  // is chosen.
  EXPECT_EQ(push(1, 2), PMF_FLOW_OK);
  EXPECT_EQ(active(), sinks_[1]);
  // Names keep counting.
  add_input();
  // One pad was left before this input was added, so a name taken from the pad count would have
  // been "sink1".
  EXPECT_STREQ(PMF_OBJECT_NAME(sinks_[2]), "sink2");
}

TEST_F(StreamSelectorTest, EventsOfInactivePadsAreDroppedAsHandled) {
  ASSERT_EQ(push(0, 1), PMF_FLOW_OK);
  PmfEvent *other = pmf_event_new_custom(PMF_EVENT_CUSTOM_DOWNSTREAM,
                                         pmf_structure_new_empty("application/x-other"));
  // A push consumes a reference, so the extra one keeps the event alive for the second push. TRUE
  // here does not mean delivered: got_ ends up with a single "custom-downstream", the one from pad
  // 0.
  EXPECT_TRUE(pmf_pad_push_event(inputs_[1].get(), pmf_event_ref(other)));
  EXPECT_TRUE(pmf_pad_push_event(inputs_[0].get(), other));
  EXPECT_TRUE(pmf_pad_push_event(inputs_[0].get(), pmf_event_new_eos()));
  EXPECT_EQ(got_, (std::vector<std::string>{"1", "custom-downstream", "eos"}));
}

TEST_F(StreamSelectorTest, CapsAndAllocationFollowTheActivePad) {
  PmfCaps *caps = pmf_pad_get_caps(sinks_[0]);
  gchar *text = pmf_caps_to_string(caps);
  EXPECT_STREQ(text, "audio/x-raw-int");
  g_free(text);
  pmf_caps_unref(caps);
  PmfPad *src = pmf_element_get_static_pad(sel_, "src");
  caps = pmf_pad_get_caps(src);
  EXPECT_TRUE(pmf_caps_is_any(caps));  // no active pad
  pmf_caps_unref(caps);
  pmf_object_unref(src);
  PmfBuffer *buffer = nullptr;
  // Asking for a buffer is enough to make a pad active: no buffer has been pushed when active() is
  // checked below.
  EXPECT_EQ(pmf_pad_alloc_buffer(inputs_[0].get(), 0, 16, nullptr, &buffer), PMF_FLOW_OK);
  ASSERT_NE(buffer, nullptr);
  pmf_buffer_unref(buffer);
  EXPECT_EQ(active(), sinks_[0]);
}

}  // namespace
}  // namespace pmf::korreldvd::test
