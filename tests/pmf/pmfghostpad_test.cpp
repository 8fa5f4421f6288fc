// Ghost pads between test pads: targets, data, events, queries and caps passing both ways,
// activation of the pair, and functions replaced on either pad that fall back on the
// defaults.

#include "tests/support/pmf_test_log.h"
#include "tests/support/pmf_test_pads.h"

#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using pmf::test::caps;
using pmf::test::make_pad;
using pmf::test::make_pad_from_template;
using pmf::test::numbered_buffer;
using pmf::test::PadRef;
using pmf::test::Recorder;
using Items = std::vector<std::string>;

// Links ghost pads between plain test pads and watches what comes out at the other end. A ghost
// pad works as a pair: the ghost faces the outside, its internal pad faces the target, and data,
// events, queries and caps cross from one to the other. Most tests build the target first, wrap it
// in a ghost, link the outer side and activate the pads before pushing, because inactive pads
// refuse data. The small helpers turn raw pad pointers into PadRef objects that release their
// reference at scope end.
PadRef adopt(PmfPad *pad) {
  // Sinking turns the floating reference of a new pad into one the PadRef can own. Null passes
  // through, so a failed creation gives an empty PadRef.
  return PadRef(pmf::kAdopt, pad ? PMF_PAD(pmf_object_ref_sink(pad)) : nullptr);
}

// The getter's reference is adopted without taking another. The result is empty when the ghost has
// no target.
PadRef target_of(PmfPad *ghost) {
  return PadRef(pmf::kAdopt, pmf_ghost_pad_get_target(PMF_GHOST_PAD(ghost)));
}

PadRef internal_of(PmfPad *ghost) {
  return PadRef(pmf::kAdopt, PMF_PAD(pmf_proxy_pad_get_internal(PMF_PROXY_PAD(ghost))));
}

// Takes over the reference to the actual caps, so a getter's result can be passed in directly.
// Null counts as unequal.
bool caps_equal(PmfCaps *actual, const gchar *expected) {
  pmf::CapsRef owned(pmf::kAdopt, actual);
  return owned && pmf_caps_is_equal(owned.get(), caps(expected).get());
}

// Reports 42 in time format whatever format was asked for, and turns down other query types.
gboolean answer_position(PmfPad *, PmfQuery *query) noexcept {
  if (PMF_QUERY_TYPE(query) != PMF_QUERY_POSITION)
    return FALSE;
  pmf_query_set_position(query, PMF_FORMAT_TIME, 42);
  return TRUE;
}

TEST(GhostPadTest, SinkGhostPassesDataEventsQueriesAndCapsToItsTarget) {
  Recorder recorder;
  PadRef target = recorder.make_sink("target");
  // Set on the target only, so the 42 read further down must have come through the ghost pad.
  pmf_pad_set_query_function(target.get(), answer_position);
  PadRef ghost = adopt(pmf_ghost_pad_new("sink", target.get()));
  ASSERT_TRUE(ghost);
  EXPECT_EQ(pmf_pad_get_direction(ghost.get()), PMF_PAD_SINK);
  EXPECT_EQ(target_of(ghost.get()).get(), target.get());

  PadRef src = make_pad("src", PMF_PAD_SRC);
  ASSERT_EQ(pmf_pad_link(src.get(), ghost.get()), PMF_PAD_LINK_OK);
  pmf_pad_set_active(src.get(), TRUE);
  ASSERT_TRUE(pmf_pad_set_active(ghost.get(), TRUE));
  EXPECT_TRUE(pmf_pad_is_active(internal_of(ghost.get()).get()));

  // The caps travel on the buffer. No test code sets them on the ghost or the target, yet both
  // must have them after the push.
  pmf::CapsRef rate = caps("audio/x-raw-int, rate=(int)8000");
  EXPECT_EQ(pmf_pad_push(src.get(), numbered_buffer(1, rate.get())), PMF_FLOW_OK);
  EXPECT_TRUE(pmf_pad_push_event(src.get(), pmf_event_new_eos()));
  EXPECT_EQ(recorder.items(), (Items{"buffer 1", "eos"}));
  EXPECT_EQ(recorder.caps_set(), (Items{"audio/x-raw-int, rate=(int)8000"}));
  EXPECT_TRUE(
      caps_equal(pmf_pad_get_negotiated_caps(ghost.get()), "audio/x-raw-int, rate=(int)8000"));

  PmfFormat format = PMF_FORMAT_TIME;
  // Differs from the expected answer, so a query that writes nothing can't pass.
  gint64 position = -1;
  EXPECT_TRUE(pmf_pad_query_peer_position(src.get(), &format, &position));
  EXPECT_EQ(position, 42);

  // Deactivating the ghost pad deactivates the pair: data is refused.
  ASSERT_TRUE(pmf_pad_set_active(ghost.get(), FALSE));
  EXPECT_FALSE(pmf_pad_is_active(internal_of(ghost.get()).get()));
  // The link is still in place, so the refusal is WRONG_STATE and not NOT_LINKED.
  EXPECT_EQ(pmf_pad_push(src.get(), numbered_buffer(2)), PMF_FLOW_WRONG_STATE);
}

TEST(GhostPadTest, SourceGhostCarriesDataOutAndEventsBackToItsTarget) {
  PadRef target = make_pad("target", PMF_PAD_SRC);
  std::vector<std::string> upstream;
  // A lambda used as a plain function pointer can't capture, so the vector is reached through the
  // pad's private pointer.
  pmf_pad_set_element_private(target.get(), &upstream);
  pmf_pad_set_event_function(target.get(), [](PmfPad *pad, PmfEvent *event) noexcept {
    static_cast<std::vector<std::string> *>(pmf_pad_get_element_private(pad))
        ->push_back(PMF_EVENT_TYPE_NAME(event));
    // The event function owns the event it receives and has to release it.
    pmf_event_unref(event);
    // GLib's TRUE is a bool in C++. Without the conversion the lambda would return bool and not
    // match the function type.
    return gboolean(TRUE);
  });
  PadRef ghost = adopt(pmf_ghost_pad_new("src", target.get()));
  Recorder recorder;
  PadRef sink = recorder.make_sink();
  ASSERT_EQ(pmf_pad_link(ghost.get(), sink.get()), PMF_PAD_LINK_OK);
  // Activating the internal pad activates the ghost pad too.
  ASSERT_TRUE(pmf_pad_activate_push(internal_of(ghost.get()).get(), TRUE));
  EXPECT_TRUE(pmf_pad_is_active(ghost.get()));
  // The target is outside the pair and needs its own activation before it can push.
  pmf_pad_set_active(target.get(), TRUE);

  pmf::CapsRef video = caps("video/x-raw-yuv, width=(int)320");
  // The buffer goes from the target to the internal pad, out through the ghost and into the sink.
  EXPECT_EQ(pmf_pad_push(target.get(), numbered_buffer(5, video.get())), PMF_FLOW_OK);
  EXPECT_EQ(recorder.items(), (Items{"buffer 5"}));
  EXPECT_TRUE(
      caps_equal(pmf_pad_get_negotiated_caps(ghost.get()), "video/x-raw-yuv, width=(int)320"));

  // A seek pushed from a sink pad travels upstream, so it enters at the ghost and ends in the
  // target's event function.
  EXPECT_TRUE(pmf_pad_push_event(
      sink.get(), pmf_event_new_seek(1.0, PMF_FORMAT_TIME, PMF_SEEK_FLAG_FLUSH, PMF_SEEK_TYPE_SET,
                                     0, PMF_SEEK_TYPE_NONE, -1)));
  EXPECT_EQ(upstream, (Items{"seek"}));
}

TEST(GhostPadTest, CapsPassThroughTheGhostPadBothWays) {
  // The video part matches neither the target nor the ghost's template, and should vanish from
  // both views below.
  PadRef upstream = make_pad_from_template(
      "up", PMF_PAD_SRC, "audio/x-raw-int, rate=(int)[ 1, 96000 ]; video/x-raw-yuv");
  PadRef target =
      make_pad_from_template("target", PMF_PAD_SINK, "audio/x-raw-int, rate=(int)44100");
  PmfPadTemplate *templ = pmf_pad_template_new("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
                                               pmf_caps_from_string("audio/x-raw-int"));
  PadRef ghost = adopt(pmf_ghost_pad_new_from_template("sink", target.get(), templ));
  ASSERT_EQ(pmf_pad_link(upstream.get(), ghost.get()), PMF_PAD_LINK_OK);

  // Seen from outside: what the target takes.
  EXPECT_TRUE(
      caps_equal(pmf_pad_get_allowed_caps(upstream.get()), "audio/x-raw-int, rate=(int)44100"));
  EXPECT_TRUE(
      pmf_pad_peer_accept_caps(upstream.get(), caps("audio/x-raw-int, rate=(int)44100").get()));
  // 22050 fits the upstream range and the ghost's template, so only the target's fixed 44100 can
  // be what rules it out.
  EXPECT_FALSE(
      pmf_pad_peer_accept_caps(upstream.get(), caps("audio/x-raw-int, rate=(int)22050").get()));
  // Seen from inside: what the ghost pad's peer offers, within the ghost pad's template.
  EXPECT_TRUE(
      caps_equal(pmf_pad_peer_get_caps(target.get()), "audio/x-raw-int, rate=(int)[ 1, 96000 ]"));

  // Without target the ghost pad answers its template.
  ASSERT_TRUE(pmf_ghost_pad_set_target(PMF_GHOST_PAD(ghost.get()), nullptr));
  EXPECT_TRUE(caps_equal(pmf_pad_get_caps(ghost.get()), "audio/x-raw-int"));
}

TEST(GhostPadTest, TargetsCanBeSetReplacedAndCleared) {
  Recorder first, second;
  PadRef one = first.make_sink("one");
  PadRef two = second.make_sink("two");
  PadRef ghost = adopt(pmf_ghost_pad_new_no_target("sink", PMF_PAD_SINK));
  EXPECT_FALSE(target_of(ghost.get()));
  // Activated first so that the failure on the next line comes from the missing target and not
  // from the pad's state.
  pmf_pad_set_active(ghost.get(), TRUE);
  EXPECT_EQ(pmf_pad_chain(ghost.get(), numbered_buffer(0)), PMF_FLOW_NOT_LINKED);

  // Borrowed from the PadRef, so it must not be used once ghost is reset below.
  auto *gpad = PMF_GHOST_PAD(ghost.get());
  ASSERT_TRUE(pmf_ghost_pad_set_target(gpad, one.get()));
  EXPECT_EQ(pmf_pad_chain(ghost.get(), numbered_buffer(1)), PMF_FLOW_OK);
  ASSERT_TRUE(pmf_ghost_pad_set_target(gpad, two.get()));
  // Setting a new target unlinks the old one, which is then free to be linked elsewhere.
  EXPECT_FALSE(pmf_pad_is_linked(one.get()));
  EXPECT_EQ(pmf_pad_chain(ghost.get(), numbered_buffer(2)), PMF_FLOW_OK);
  EXPECT_EQ(first.items(), (Items{"buffer 1"}));
  EXPECT_EQ(second.items(), (Items{"buffer 2"}));

  // A target linked elsewhere cannot be taken.
  PadRef other = make_pad("other", PMF_PAD_SRC);
  ASSERT_EQ(pmf_pad_link(other.get(), one.get()), PMF_PAD_LINK_OK);
  EXPECT_FALSE(pmf_ghost_pad_set_target(gpad, one.get()));
  // The failed call has already let go of the previous target, two, so the ghost is left with
  // none.
  EXPECT_FALSE(target_of(ghost.get()));
  // Creation with a taken target gives no pad at all, not a ghost pad without target.
  EXPECT_EQ(pmf_ghost_pad_new("taken", one.get()), nullptr);
  // A source pad can't be the target of a sink ghost. That breaks a precondition and logs a
  // critical, where a taken target just returns FALSE.
  PMF_EXPECT_CRITICAL(EXPECT_FALSE(pmf_ghost_pad_set_target(gpad, other.get())));

  // A ghost pad that goes leaves its target free.
  ASSERT_TRUE(pmf_ghost_pad_set_target(gpad, two.get()));
  ghost.reset();
  EXPECT_FALSE(pmf_pad_is_linked(two.get()));
}

TEST(GhostPadTest, PullModePassesThroughTheGhostPad) {
  PadRef target = make_pad("target", PMF_PAD_SRC);
  // Numbers the buffer with the requested offset, so the 77 checked below proves that the offset
  // arrived unchanged.
  pmf_pad_set_getrange_function(target.get(),
                                [](PmfPad *, guint64 offset, guint, PmfBuffer **buffer) noexcept {
                                  *buffer = numbered_buffer(offset);
                                  return PMF_FLOW_OK;
                                });
  PadRef ghost = adopt(pmf_ghost_pad_new("src", target.get()));
  PadRef sink = make_pad("sink", PMF_PAD_SINK);
  ASSERT_EQ(pmf_pad_link(ghost.get(), sink.get()), PMF_PAD_LINK_OK);

  // Asked before activation: the answer comes through the ghost from the target, which can be
  // pulled because it has a getrange function.
  EXPECT_TRUE(pmf_pad_check_pull_range(sink.get()));
  // Only the sink is activated here. Pull mode spreads upstream from it through the ghost and the
  // internal pad to the target, as the loop checks.
  ASSERT_TRUE(pmf_pad_activate_pull(sink.get(), TRUE));
  for (PmfPad *pad : {ghost.get(), internal_of(ghost.get()).get(), target.get()}) {
    EXPECT_EQ(PMF_PAD_ACTIVATE_MODE(pad), PMF_ACTIVATE_PULL) << PMF_PAD_NAME(pad);
  }
  PmfBuffer *buffer = nullptr;
  ASSERT_EQ(pmf_pad_pull_range(sink.get(), 77, 4, &buffer), PMF_FLOW_OK);
  EXPECT_EQ(PMF_BUFFER_OFFSET(buffer), 77u);
  // A pulled buffer belongs to the caller.
  pmf_buffer_unref(buffer);

  // Deactivation takes the same way upstream and stops all three pads.
  ASSERT_TRUE(pmf_pad_set_active(sink.get(), FALSE));
  for (PmfPad *pad : {ghost.get(), internal_of(ghost.get()).get(), target.get()}) {
    EXPECT_FALSE(pmf_pad_is_active(pad)) << PMF_PAD_NAME(pad);
  }
  EXPECT_EQ(pmf_pad_get_range(ghost.get(), 0, 4, &buffer), PMF_FLOW_WRONG_STATE);
}

// Counts what passes, then lets the default do the rest.
int chained = 0;
PmfFlowReturn counting_chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  ++chained;
  return pmf_proxy_pad_chain_default(pad, buffer);
}

// Holds the event function that counting_event replaces and must be set before that one is
// installed. The chain function needs no such variable, as its default can be called by name.
PmfPadEventFunction saved_event = nullptr;
int events_seen = 0;
gboolean counting_event(PmfPad *pad, PmfEvent *event) noexcept {
  ++events_seen;
  return saved_event(pad, event);
}

TEST(GhostPadTest, ReplacedFunctionsFallBackOnTheDefaults) {
  Recorder recorder;
  PadRef target = make_pad("target", PMF_PAD_SRC);
  PadRef ghost = adopt(pmf_ghost_pad_new("src", target.get()));
  PadRef sink = recorder.make_sink();
  ASSERT_EQ(pmf_pad_link(ghost.get(), sink.get()), PMF_PAD_LINK_OK);
  pmf_pad_set_active(ghost.get(), TRUE);
  pmf_pad_set_active(target.get(), TRUE);

  // The counters outlive a single run of the test, so they start from zero here.
  chained = events_seen = 0;
  PadRef internal = internal_of(ghost.get());
  // Installed on the internal pad because that is where buffers and events pushed by the target
  // arrive.
  pmf_pad_set_chain_function(internal.get(), counting_chain);
  // Read before the replacement is set. In the other order it would pick up counting_event itself,
  // which would then call itself without end.
  saved_event = PMF_PAD_EVENTFUNC(internal.get());
  pmf_pad_set_event_function(internal.get(), counting_event);

  EXPECT_EQ(pmf_pad_push(target.get(), numbered_buffer(3)), PMF_FLOW_OK);
  EXPECT_TRUE(pmf_pad_push_event(target.get(), pmf_event_new_eos()));
  // The end of stream goes through the event function only, so each counter stands at one.
  EXPECT_EQ(chained, 1);
  EXPECT_EQ(events_seen, 1);
  // Both items reaching the sink shows that the defaults still forward after the counting.
  EXPECT_EQ(recorder.items(), (Items{"buffer 3", "eos"}));
}

}  // namespace
