// RTSPFunnel between test pads: inputs with unrelated segments come out in running time after
// one segment of its own, buffers without a segment, segments again after READY to PAUSED,
// upstream events to every input, and caps changes downstream takes or refuses.
#include <pmf/rtsp-server/rtsp-funnel.h>

#include <gtest/gtest.h>

#include <vector>

namespace pmf::rtspserver::test {
namespace {

// These lists are globals because the pad functions below are plain function pointers and get no
// fixture passed to them. Each entry owns one reference, which TearDown drops before it clears the
// lists, so every test starts with them empty.
std::vector<PmfBuffer *> out_buffers;
std::vector<PmfEvent *> out_events;
int seeks_seen = 0;

// A chain function owns the buffer it is given. Keeping that reference lets a test read the
// timestamp after the push has returned.
PmfFlowReturn collect_buffer(PmfPad *, PmfBuffer *buffer) noexcept {
  out_buffers.push_back(buffer);
  return PMF_FLOW_OK;
}

gboolean collect_event(PmfPad *, PmfEvent *event) noexcept {
  out_events.push_back(event);
  return TRUE;
}

// Downstream refuses caps with "refuse" in them.
gboolean accept_caps(PmfPad *, PmfCaps *caps) noexcept {
  // Only the first structure is looked at, and only the field's presence counts, not its value.
  return !pmf_structure_has_field(pmf_caps_get_structure(caps, 0), "refuse");
}

// Gives the same answer as accept_caps, so the two checks cannot disagree about the same caps.
gboolean setcaps(PmfPad *pad, PmfCaps *caps) noexcept {
  return accept_caps(pad, caps);
}

// The first input takes seeks, the second does not.
gboolean take_seek(PmfPad *, PmfEvent *event) noexcept {
  // Counted before the answer is given, so a refused seek counts as seen too.
  ++seeks_seen;
  pmf_event_unref(event);
  return TRUE;
}
gboolean refuse_seek(PmfPad *, PmfEvent *event) noexcept {
  ++seeks_seen;
  pmf_event_unref(event);
  return FALSE;
}

// Wires test source pads to the funnel's request pads and the funnel's "src" to sink_, whose
// functions record what comes out. The tests look at the lists right after a push, so they rely on
// the funnel passing data on within the caller's thread.
class RtspFunnelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Sinking the floating reference makes the fixture an owner, matched by the unref in TearDown.
    funnel_ = PMF_ELEMENT(pmf_object_ref_sink(g_object_new(RTSP_TYPE_FUNNEL, NULL)));
    sink_ = pmf_pad_new("sink", PMF_PAD_SINK);
    pmf_pad_set_chain_function(sink_, collect_buffer);
    pmf_pad_set_event_function(sink_, collect_event);
    pmf_pad_set_acceptcaps_function(sink_, accept_caps);
    pmf_pad_set_setcaps_function(sink_, setcaps);
    PmfPad *src = pmf_element_get_static_pad(funnel_, "src");
    ASSERT_EQ(pmf_pad_link(src, sink_), PMF_PAD_LINK_OK);
    pmf_object_unref(src);
    // sink_ belongs to no element, so no state change activates it; it must be active before data
    // arrives.
    pmf_pad_set_active(sink_, TRUE);
    ASSERT_EQ(pmf_element_set_state(funnel_, PMF_STATE_PLAYING), PMF_STATE_CHANGE_SUCCESS);
  }
  void TearDown() override {
    // The funnel stops first, while its peer pads still exist; only then are those pads
    // deactivated and released.
    pmf_element_set_state(funnel_, PMF_STATE_NULL);
    for (PmfPad *pad : inputs_) {
      pmf_pad_set_active(pad, FALSE);
      pmf_object_unref(pad);
    }
    pmf_pad_set_active(sink_, FALSE);
    pmf_object_unref(sink_);
    pmf_object_unref(funnel_);
    for (PmfBuffer *b : out_buffers)
      pmf_buffer_unref(b);
    for (PmfEvent *e : out_events)
      pmf_event_unref(e);
    out_buffers.clear();
    out_events.clear();
    seeks_seen = 0;
  }

  // A test pad pushing into a new request pad of the funnel.
  PmfPad *add_input(PmfPadEventFunction upstream = nullptr) {
    PmfPad *request = pmf_element_get_request_pad(funnel_, "sink%d");
    PmfPad *pad = pmf_pad_new("src", PMF_PAD_SRC);
    if (upstream)
      pmf_pad_set_event_function(pad, upstream);
    pmf_pad_link(pad, request);
    pmf_object_unref(request);
    pmf_pad_set_active(pad, TRUE);
    // The fixture keeps the owning reference; the pointer handed back to the test is borrowed and
    // must not be unreffed.
    inputs_.push_back(pad);
    return pad;
  }

  // Pushes four bytes whose content does not matter. The push consumes the buffer whatever it
  // returns, while the caller keeps its own reference to the caps.
  static PmfFlowReturn push(PmfPad *pad, PmfClockTime timestamp, PmfCaps *caps = nullptr) {
    PmfBuffer *b = pmf_buffer_new_and_alloc(4);
    PMF_BUFFER_TIMESTAMP(b) = timestamp;
    if (caps)
      pmf_buffer_set_caps(b, caps);
    return pmf_pad_push(pad, b);
  }

  // Counts over the whole test, restarts included, so a rise of one means one new segment.
  static int output_segments() {
    int n = 0;
    for (PmfEvent *e : out_events)
      n += PMF_EVENT_TYPE(e) == PMF_EVENT_NEWSEGMENT;
    return n;
  }

  PmfElement *funnel_ = nullptr;
  PmfPad *sink_ = nullptr;
  std::vector<PmfPad *> inputs_;
};

TEST_F(RtspFunnelTest, InputsComeOutInRunningTimeAfterOneSegment) {
  PmfPad *a = add_input();
  PmfPad *b = add_input();
  ASSERT_TRUE(
      pmf_pad_push_event(a, pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_TIME, 10 * PMF_SECOND,
                                                      -1, 10 * PMF_SECOND)));
  ASSERT_TRUE(
      pmf_pad_push_event(b, pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_TIME, 100 * PMF_SECOND,
                                                      -1, 100 * PMF_SECOND)));
  EXPECT_TRUE(out_events.empty());  // the inputs' segments stay behind
  // Running time is the timestamp less the segment's start: 10 s - 10 s = 0 for a, then 100 s -
  // 100 s = 0 and 101 s - 100 s = 1 s for b.
  ASSERT_EQ(push(a, 10 * PMF_SECOND), PMF_FLOW_OK);
  ASSERT_EQ(push(b, 100 * PMF_SECOND), PMF_FLOW_OK);
  ASSERT_EQ(push(b, 101 * PMF_SECOND), PMF_FLOW_OK);
  ASSERT_EQ(out_buffers.size(), 3u);
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out_buffers[0]), 0u);
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out_buffers[1]), 0u);
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out_buffers[2]), PMF_SECOND);
  ASSERT_EQ(output_segments(), 1);
  gboolean update;
  gdouble rate;
  PmfFormat format;
  gint64 start, stop, position;
  // Reading the first event also checks the order: the funnel's segment must precede anything else
  // it sends down.
  pmf_event_parse_new_segment(out_events[0], &update, &rate, &format, &start, &stop, &position);
  EXPECT_EQ(format, PMF_FORMAT_TIME);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(stop, -1);

  // A later input and a buffer without a segment: no second output segment.
  PmfPad *c = add_input();
  ASSERT_EQ(push(c, 5 * PMF_SECOND), PMF_FLOW_OK);
  // 5 s stays 5 s: the segments given to the other two inputs do not shift this one.
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out_buffers.back()), 5 * PMF_SECOND);
  EXPECT_EQ(output_segments(), 1);

  // READY to PAUSED again: the next buffer gets a new output segment.
  pmf_element_set_state(funnel_, PMF_STATE_READY);
  ASSERT_EQ(pmf_element_set_state(funnel_, PMF_STATE_PLAYING), PMF_STATE_CHANGE_SUCCESS);
  for (PmfPad *pad : inputs_)
    pmf_pad_set_active(pad, TRUE);
  // This input's old segment began at 10 s, so 3 s would lie before its start if that segment were
  // still in force.
  ASSERT_EQ(push(a, 3 * PMF_SECOND), PMF_FLOW_OK);
  EXPECT_EQ(output_segments(), 2);
  // Its segment was reset too: the buffer keeps its time.
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out_buffers.back()), 3 * PMF_SECOND);
}

TEST_F(RtspFunnelTest, SeeksReachEveryInput) {
  add_input(refuse_seek);
  add_input(take_seek);
  PmfPad *src = pmf_element_get_static_pad(funnel_, "src");
  PmfEvent *seek = pmf_event_new_seek(1.0, PMF_FORMAT_TIME, PMF_SEEK_FLAG_FLUSH, PMF_SEEK_TYPE_SET,
                                      0, PMF_SEEK_TYPE_NONE, -1);
  // Pushed from the sink pad, the seek travels upstream into the funnel, which takes over the
  // event. The result is TRUE although the first input refuses: one taker is enough, and the count
  // of two shows that both were asked.
  EXPECT_TRUE(pmf_pad_push_event(sink_, seek));
  EXPECT_EQ(seeks_seen, 2);
  pmf_object_unref(src);
}

TEST_F(RtspFunnelTest, BufferCapsChangeTheOutputCaps) {
  PmfPad *a = add_input();
  PmfCaps *first = pmf_caps_from_string("application/x-rtp, media=(string)audio");
  ASSERT_EQ(push(a, 0, first), PMF_FLOW_OK);
  PmfPad *src = pmf_element_get_static_pad(funnel_, "src");
  EXPECT_TRUE(pmf_caps_is_equal(PMF_PAD_CAPS(src), first));
  PmfCaps *refused = pmf_caps_from_string("application/x-rtp, refuse=(boolean)true");
  // The refusal reaches the pushing input as its flow return, and the buffer is not delivered, so
  // the count stays at one.
  EXPECT_EQ(push(a, 0, refused), PMF_FLOW_NOT_NEGOTIATED);
  EXPECT_EQ(out_buffers.size(), 1u);
  pmf_object_unref(src);
  pmf_caps_unref(first);
  pmf_caps_unref(refused);
}

}  // namespace
}  // namespace pmf::rtspserver::test
