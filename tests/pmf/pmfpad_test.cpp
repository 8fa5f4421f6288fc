// Pads between test pads: templates, linking, caps negotiation, pushing, events and
// flushing, queries, pulling, buffer allocation, probes and tasks.

#include "tests/support/pmf_test_chain.h"
#include "tests/support/pmf_test_elements.h"
#include "tests/support/pmf_test_log.h"
#include "tests/support/pmf_test_pads.h"

#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>
#include <pmf/pmfpadpushes_private.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

namespace {

using pmf::test::BufferRef;
using pmf::test::caps;
using pmf::test::make_pad;
using pmf::test::make_pad_from_template;
using pmf::test::numbered_buffer;
using pmf::test::PadRef;
using pmf::test::Recorder;
using ObjectRef = pmf::ObjectRef<PmfObject>;
using Items = std::vector<std::string>;

// ---------------------------------------------------------------------------------------
// Templates

struct NameTemplateCase {
  // Pad name or naming pattern handed to pmf_pad_template_new; the verdict depends on it together
  // with the presence.
  const gchar *name;
  PmfPadPresence presence;
  // False means the constructor has to log a critical and return null.
  bool valid;
};

class NameTemplateTest : public testing::TestWithParam<NameTemplateCase> {};

// The constructor call sits in a lambda so that the same code can run plainly for good names and
// inside PMF_EXPECT_CRITICAL for bad ones. templ starts as null, and a refused name has to leave
// it null.
TEST_P(NameTemplateTest, AcceptsOnlyOneTrailingConversionForDynamicPads) {
  const NameTemplateCase &c = GetParam();
  PmfPadTemplate *templ = nullptr;
  auto make = [&] {
    templ = pmf_pad_template_new(c.name, PMF_PAD_SRC, c.presence,
                                 pmf_caps_from_string("audio/x-raw-int"));
  };
  if (c.valid) {
    make();
    ASSERT_NE(templ, nullptr);
    EXPECT_STREQ(PMF_PAD_TEMPLATE_NAME_TEMPLATE(templ), c.name);
    EXPECT_EQ(PMF_PAD_TEMPLATE_PRESENCE(templ), c.presence);
    // The template starts with a floating reference: sinking it makes that reference the test's
    // own, which the unref then gives back.
    pmf_object_unref(pmf_object_ref_sink(templ));
  } else {
    PMF_EXPECT_CRITICAL(make());
    EXPECT_EQ(templ, nullptr);
  }
}

// The same "src%d" passes for a sometimes pad and fails for an always pad, so presence counts as
// much as spelling. Text after the conversion ("src%d_more") and a second conversion ("a%d%d")
// fail. Zero-padded widths pass here for sometimes pads ("video_%02d", "audio_%04x"), while the
// request pad cases "src%02d" and "src%x" are refused.
INSTANTIATE_TEST_SUITE_P(Names, NameTemplateTest,
                         testing::Values(NameTemplateCase{"src", PMF_PAD_ALWAYS, true},
                                         NameTemplateCase{"src%d", PMF_PAD_SOMETIMES, true},
                                         NameTemplateCase{"sink_%s", PMF_PAD_REQUEST, true},
                                         NameTemplateCase{"src%d", PMF_PAD_ALWAYS, false},
                                         NameTemplateCase{"src%x", PMF_PAD_REQUEST, false},
                                         NameTemplateCase{"src%d_more", PMF_PAD_REQUEST, false},
                                         NameTemplateCase{"a%d%d", PMF_PAD_SOMETIMES, false},
                                         NameTemplateCase{"video_%02d", PMF_PAD_SOMETIMES, true},
                                         NameTemplateCase{"audio_%04x", PMF_PAD_SOMETIMES, true},
                                         NameTemplateCase{"src%02d", PMF_PAD_REQUEST, false}));

TEST(PadTemplateTest, StaticTemplateMakesPadsWithItsDirectionAndCaps) {
  static PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE(
      "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("video/x-raw-yuv, width=(int)16"));
  // The pad's own name "in" is independent of the template's name "sink". Sinking the floating
  // reference gives PadRef one real reference to adopt.
  PadRef pad(pmf::kAdopt,
             PMF_PAD(pmf_object_ref_sink(pmf_pad_new_from_static_template(&sink_template, "in"))));
  EXPECT_EQ(pmf_pad_get_direction(pad.get()), PMF_PAD_SINK);
  EXPECT_STREQ(PMF_PAD_NAME(pad.get()), "in");
  // The getter hands out a new reference, so the wrapper adopts it instead of adding another; the
  // same goes for the caps below.
  pmf::ObjectRef<PmfPadTemplate> templ(pmf::kAdopt, pmf_pad_get_pad_template(pad.get()));
  ASSERT_TRUE(templ);
  EXPECT_TRUE(PMF_PAD_TEMPLATE_IS_FIXED(templ.get()));
  pmf::CapsRef padcaps(pmf::kAdopt, pmf_pad_get_caps(pad.get()));
  EXPECT_TRUE(pmf_caps_is_equal(padcaps.get(), caps("video/x-raw-yuv, width=(int)16").get()));
}

TEST(PadTemplateTest, PadCreatedReachesHandlers) {
  PmfPadTemplate *templ = PMF_PAD_TEMPLATE(pmf_object_ref_sink(
      pmf_pad_template_new("src%d", PMF_PAD_SRC, PMF_PAD_SOMETIMES, pmf_caps_new_any())));
  PmfPad *seen = nullptr;
  // The unary plus turns the lambda into a plain function pointer, which G_CALLBACK needs. Such a
  // lambda can't capture, so the address of seen travels as the signal's user data.
  g_signal_connect(templ, "pad-created",
                   G_CALLBACK(+[](PmfPadTemplate *, PmfPad *pad, gpointer data) {
                     *static_cast<PmfPad **>(data) = pad;
                   }),
                   &seen);
  PadRef pad(pmf::kAdopt, PMF_PAD(pmf_object_ref_sink(pmf_pad_new_from_template(templ, "src0"))));
  pmf_pad_template_pad_created(templ, pad.get());
  EXPECT_EQ(seen, pad.get());
  pmf_object_unref(templ);
}

// ---------------------------------------------------------------------------------------
// Linking

PmfPadLinkReturn refuse_link(PmfPad *, PmfPad *) noexcept {
  return PMF_PAD_LINK_REFUSED;
}

// Global because an unlink function receives nothing but the pad. It is reset for each case in the
// test below.
int unlink_calls = 0;
void count_unlink(PmfPad *) noexcept {
  ++unlink_calls;
}

// Each case runs on three fresh pads and returns what its link attempt gave; the loop then checks
// that neither src nor sink stayed linked. The count checked after the loop is what the last case
// left, since the counter is reset per case, so the refusing case has to stay last in the list.
TEST(PadLinkTest, FailuresLeaveBothPadsUnlinked) {
  struct Case {
    const char *what;
    std::function<PmfPadLinkReturn(PmfPad *src, PmfPad *sink, PmfPad *other)> link;
    PmfPadLinkReturn expected;
  };
  const std::vector<Case> cases = {
      {"sink given as source",
       [](PmfPad *src, PmfPad *sink, PmfPad *) { return pmf_pad_link(sink, src); },
       PMF_PAD_LINK_WRONG_DIRECTION},
      {"source already linked",
       [](PmfPad *src, PmfPad *sink, PmfPad *other) {
         // The first link must succeed for the second to fail as already linked. It is taken apart
         // before returning, because the loop expects src to end up unlinked.
         EXPECT_EQ(pmf_pad_link(src, other), PMF_PAD_LINK_OK);
         PmfPadLinkReturn ret = pmf_pad_link(src, sink);
         pmf_pad_unlink(src, other);
         return ret;
       },
       PMF_PAD_LINK_WAS_LINKED},
      {"sink link function refuses",
       [](PmfPad *src, PmfPad *sink, PmfPad *) {
         // The refusal comes from the sink while the counter sits on the source, so a count of 1
         // shows that the source was told after the other side said no.
         pmf_pad_set_link_function(sink, refuse_link);
         pmf_pad_set_unlink_function(src, count_unlink);
         return pmf_pad_link(src, sink);
       },
       PMF_PAD_LINK_REFUSED},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    PadRef src = make_pad("src", PMF_PAD_SRC);
    PadRef sink = make_pad("sink", PMF_PAD_SINK);
    PadRef other = make_pad("other", PMF_PAD_SINK);
    unlink_calls = 0;
    EXPECT_EQ(c.link(src.get(), sink.get(), other.get()), c.expected);
    EXPECT_FALSE(pmf_pad_is_linked(src.get()));
    EXPECT_FALSE(pmf_pad_is_linked(sink.get()));
  }
  // The source pad's link function had accepted: it heard that the link did not happen.
  EXPECT_EQ(unlink_calls, 1);
}

// The templates share no format: raw integer audio or YUV video on one side, RGB video on the
// other. The default checks and the template check both refuse, and linking with no checks goes
// through in spite of the caps.
TEST(PadLinkTest, CapsChecksCompareCurrentOrTemplateCaps) {
  PadRef src = make_pad_from_template("src", PMF_PAD_SRC, "audio/x-raw-int; video/x-raw-yuv");
  PadRef sink = make_pad_from_template("sink", PMF_PAD_SINK, "video/x-raw-rgb");
  EXPECT_FALSE(pmf_pad_can_link(src.get(), sink.get()));
  EXPECT_EQ(pmf_pad_link(src.get(), sink.get()), PMF_PAD_LINK_NOFORMAT);
  EXPECT_EQ(pmf_pad_link_full(src.get(), sink.get(), PMF_PAD_LINK_CHECK_TEMPLATE_CAPS),
            PMF_PAD_LINK_NOFORMAT);
  EXPECT_EQ(pmf_pad_link_full(src.get(), sink.get(), PMF_PAD_LINK_CHECK_NOTHING), PMF_PAD_LINK_OK);
  EXPECT_TRUE(pmf_pad_unlink(src.get(), sink.get()));
  // The second unlink finds the pads no longer linked and reports that by returning false.
  EXPECT_FALSE(pmf_pad_unlink(src.get(), sink.get()));
}

TEST(PadLinkTest, HierarchyNeedsElementsInTheSameContainer) {
  // Plain named objects stand in for elements and bins, which is enough because the hierarchy
  // check goes by the parents set with pmf_object_set_parent.
  auto object = [](const char *name) {
    return ObjectRef(
        pmf::kAdopt,
        PMF_OBJECT(pmf_object_ref_sink(g_object_new(PMF_TYPE_OBJECT, "name", name, nullptr))));
  };
  ObjectRef bin1 = object("bin1"), bin2 = object("bin2");
  ObjectRef elem1 = object("elem1"), elem2 = object("elem2");
  PadRef src = make_pad("src", PMF_PAD_SRC);
  PadRef sink = make_pad("sink", PMF_PAD_SINK);
  // Both pads belong to elem1, so the link would join an element to itself.
  ASSERT_TRUE(pmf_object_set_parent(PMF_OBJECT(src.get()), elem1.get()));
  ASSERT_TRUE(pmf_object_set_parent(PMF_OBJECT(sink.get()), elem1.get()));
  EXPECT_EQ(pmf_pad_link(src.get(), sink.get()), PMF_PAD_LINK_WRONG_HIERARCHY);

  // The sink pad moves to elem2, and the two elements go into different bins. The pads now have
  // different elements, but those elements have no common container.
  pmf_object_unparent(PMF_OBJECT(sink.get()));
  ASSERT_TRUE(pmf_object_set_parent(PMF_OBJECT(sink.get()), elem2.get()));
  ASSERT_TRUE(pmf_object_set_parent(elem1.get(), bin1.get()));
  ASSERT_TRUE(pmf_object_set_parent(elem2.get(), bin2.get()));
  EXPECT_EQ(pmf_pad_link(src.get(), sink.get()), PMF_PAD_LINK_WRONG_HIERARCHY);
  // Asking for the caps check alone leaves the hierarchy out, so the very arrangement refused one
  // line earlier links.
  EXPECT_EQ(pmf_pad_link_full(src.get(), sink.get(), PMF_PAD_LINK_CHECK_CAPS), PMF_PAD_LINK_OK);
  pmf_pad_unlink(src.get(), sink.get());

  // With elem2 moved over to bin1, both elements share a parent and the default checks pass.
  pmf_object_unparent(elem2.get());
  ASSERT_TRUE(pmf_object_set_parent(elem2.get(), bin1.get()));
  EXPECT_EQ(pmf_pad_link(src.get(), sink.get()), PMF_PAD_LINK_OK);
  pmf_pad_unlink(src.get(), sink.get());
  pmf_object_unparent(PMF_OBJECT(src.get()));
  pmf_object_unparent(PMF_OBJECT(sink.get()));
  pmf_object_unparent(elem1.get());
  pmf_object_unparent(elem2.get());
}

TEST(PadLinkTest, LinkedAndUnlinkedSignalsNameThePeer) {
  PadRef src = make_pad("src", PMF_PAD_SRC);
  PadRef sink = make_pad("sink", PMF_PAD_SINK);
  std::vector<std::string> seen;
  // One callback serves both signals on both pads, so an entry names the pad that was told and its
  // peer, not the signal. The expected list therefore shows the same pair twice: first for the
  // link, then for the unlink, the source hearing before the sink each time.
  auto record = +[](PmfPad *pad, PmfPad *peer, gpointer data) {
    static_cast<std::vector<std::string> *>(data)->push_back(std::string(PMF_PAD_NAME(pad)) + "-" +
                                                             PMF_PAD_NAME(peer));
  };
  for (PmfPad *pad : {src.get(), sink.get()}) {
    g_signal_connect(pad, "linked", G_CALLBACK(record), &seen);
    g_signal_connect(pad, "unlinked", G_CALLBACK(record), &seen);
  }
  ASSERT_EQ(pmf_pad_link(src.get(), sink.get()), PMF_PAD_LINK_OK);
  PadRef peer(pmf::kAdopt, pmf_pad_get_peer(src.get()));
  EXPECT_EQ(peer.get(), sink.get());
  ASSERT_TRUE(pmf_pad_unlink(src.get(), sink.get()));
  EXPECT_EQ(seen, (Items{"src-sink", "sink-src", "src-sink", "sink-src"}));
}

// Counts the buffers that reach it, and drops them.
PmfFlowReturn count_and_drop(PmfPad *pad, PmfBuffer *buffer) noexcept {
  // The counter is atomic because tests below push from a thread of their own while the main
  // thread goes on.
  auto *count = static_cast<std::atomic<int> *>(PMF_PAD_ELEMENT_PRIVATE(pad));
  count->fetch_add(1);
  // A chain function owns the buffer it is given and has to release it on its way out.
  pmf_buffer_unref(buffer);
  return PMF_FLOW_OK;
}

// A new active sink pad (the caller's reference) with |chain|, which finds |data| as the
// pad's element data, linked from the active |src|; |*alive| points to it until it is gone.
PmfPad *linked_sink(PmfPad *src, PmfPadChainFunction chain, gpointer data, gpointer *alive) {
  PmfPad *sink = PMF_PAD(pmf_object_ref_sink(pmf_pad_new("sink", PMF_PAD_SINK)));
  // Data and chain function are in place before the pad is activated and linked, so no push can
  // reach the pad while it lacks them.
  PMF_PAD_ELEMENT_PRIVATE(sink) = data;
  pmf_pad_set_chain_function(sink, chain);
  pmf_pad_set_active(src, TRUE);
  pmf_pad_set_active(sink, TRUE);
  EXPECT_EQ(pmf_pad_link(src, sink), PMF_PAD_LINK_OK);
  *alive = sink;
  // GObject sets *alive to null when the pad goes away. The location must therefore stay valid,
  // and must not move, for as long as the pad may live.
  g_object_add_weak_pointer(G_OBJECT(sink), alive);
  return sink;
}

TEST(PadLinkTest, ALinkKeepsItsSinkPadUntilUnlinked) {
  PadRef src = make_pad("src", PMF_PAD_SRC);
  std::atomic<int> count{0};
  gpointer alive = nullptr;
  PmfPad *sink = linked_sink(src.get(), count_and_drop, &count, &alive);

  // This drops the test's own reference; from here on the link alone keeps the pad, and a push
  // still gets through.
  pmf_object_unref(sink);
  ASSERT_NE(alive, nullptr);
  EXPECT_EQ(pmf_pad_push(src.get(), numbered_buffer(1)), PMF_FLOW_OK);
  EXPECT_EQ(count.load(), 1);
  // The unlink gives up the last reference, so the pad goes away in this call and the weak pointer
  // turns null. The push after it finds no peer.
  ASSERT_TRUE(pmf_pad_unlink(src.get(), PMF_PAD(alive)));
  EXPECT_EQ(alive, nullptr);
  EXPECT_EQ(pmf_pad_push(src.get(), numbered_buffer(2)), PMF_FLOW_NOT_LINKED);
}

// As count_and_drop, taking its time: the pad is dropped while a push is inside.
PmfFlowReturn slowly_count_and_drop(PmfPad *pad, PmfBuffer *buffer) noexcept {
  // 200 microseconds inside the chain function make it likely that the main thread's unlink falls
  // into a running push.
  g_usleep(200);
  return count_and_drop(pad, buffer);
}

// Fifty rounds reuse one source pad with a new sink pad each. A thread pushes until the link is
// gone, while the main thread unlinks and drops the pad. The loop must end with NOT_LINKED and no
// other result, since the sink is never deactivated.
TEST(PadLinkTest, UnlinkingAndDroppingTheSinkPadWhilePushingIsSafe) {
  PadRef src = make_pad("src", PMF_PAD_SRC);
  std::atomic<int> count{0};
  for (int round = 0; round < 50; round++) {
    gpointer alive = nullptr;
    PmfPad *sink = linked_sink(src.get(), slowly_count_and_drop, &count, &alive);
    std::atomic<bool> pushed{false};
    std::thread pusher([&] {
      PmfFlowReturn ret;
      do {
        ret = pmf_pad_push(src.get(), numbered_buffer(round));
        // Set after a push has returned, so every round has counted at least one buffer before the
        // unlink. That is where the lower bound of 50 after the loop comes from.
        pushed = true;
      } while (ret == PMF_FLOW_OK);
      EXPECT_EQ(ret, PMF_FLOW_NOT_LINKED);
    });
    while (!pushed)
      std::this_thread::yield();
    // Unlinking comes before the unref, as the call still needs a valid sink pointer.
    pmf_pad_unlink(src.get(), sink);
    pmf_object_unref(sink);
    // A push still inside may keep the pad until it returns, so the weak pointer is checked only
    // once the thread has ended.
    pusher.join();
    EXPECT_EQ(alive, nullptr);
  }
  EXPECT_GE(count.load(), 50);
}

// A chain function that waits inside until told to go on.
struct HeldChain {
  GMutex lock;
  GCond cond;
  // Set by the chain function to tell the test that the push has arrived.
  bool inside = false;  // guarded by lock
  // Set by the test to let the chain function return.
  bool go_on = false;   // guarded by lock
};

PmfFlowReturn wait_inside(PmfPad *pad, PmfBuffer *buffer) noexcept {
  auto *held = static_cast<HeldChain *>(PMF_PAD_ELEMENT_PRIVATE(pad));
  pmf_buffer_unref(buffer);
  g_mutex_lock(&held->lock);
  held->inside = true;
  g_cond_broadcast(&held->cond);
  // The flag is tested in a loop because a condition wait can wake without cause, and because the
  // test may have set it before the wait began.
  while (!held->go_on)
    g_cond_wait(&held->cond, &held->lock);
  g_mutex_unlock(&held->lock);
  return PMF_FLOW_OK;
}

// The deterministic counterpart of the test above: a handshake, not timing, places the unlink
// inside the push.
TEST(PadLinkTest, ASinkPadUnlinkedDuringAPushLivesUntilThePushReturns) {
  PadRef src = make_pad("src", PMF_PAD_SRC);
  HeldChain held;
  // A mutex or condition on the stack has to be initialised explicitly; GLib spares this only for
  // static storage.
  g_mutex_init(&held.lock);
  g_cond_init(&held.cond);
  gpointer alive = nullptr;
  PmfPad *sink = linked_sink(src.get(), wait_inside, &held, &alive);

  std::thread pusher([&] { EXPECT_EQ(pmf_pad_push(src.get(), numbered_buffer(1)), PMF_FLOW_OK); });
  g_mutex_lock(&held.lock);
  // Once this loop ends, the pusher is inside the chain function and stays there until go_on is
  // set.
  while (!held.inside)
    g_cond_wait(&held.cond, &held.lock);
  g_mutex_unlock(&held.lock);
  // After the unlink and the unref, neither the link nor the test holds the pad. The push in
  // progress is what still keeps it, as the weak pointer shows.
  ASSERT_TRUE(pmf_pad_unlink(src.get(), sink));
  pmf_object_unref(sink);
  EXPECT_NE(alive, nullptr);

  g_mutex_lock(&held.lock);
  held.go_on = true;
  g_cond_broadcast(&held.cond);
  g_mutex_unlock(&held.lock);
  // Joining first makes sure the push has let go of the pad and that the thread no longer uses the
  // lock and condition cleared below.
  pusher.join();
  EXPECT_EQ(alive, nullptr);
  g_cond_clear(&held.cond);
  g_mutex_clear(&held.lock);
}

// Links one after the other, each sink pad's chain function pushing on out of the next
// source pad, so that pushes nest as deep as there are links. The innermost takes apart link
// |unlinked| and drops the test's reference to its sink pad.
struct NestedLinks {
  // srcs[i] is linked to sinks[i], and the chain function of sinks[i] pushes out of srcs[i + 1].
  std::vector<PadRef> srcs;
  std::vector<PmfPad *> sinks;  // the test's references, until dropped
  // Weak pointers are registered on these elements, so the vector gets its full size before the
  // first link and must not grow afterwards.
  std::vector<gpointer> alive;
  // Index of the link that the innermost push takes apart.
  size_t unlinked = 0;
  bool alive_inside = false;  // whether that sink pad lived on inside the push
};

PmfFlowReturn push_on(PmfPad *pad, PmfBuffer *buffer) noexcept {
  auto *nest = static_cast<NestedLinks *>(PMF_PAD_ELEMENT_PRIVATE(pad));
  // The pad's place in sinks tells how deep this call is. All pads share one NestedLinks, so the
  // position can't be read from the element data.
  const size_t at = std::find(nest->sinks.begin(), nest->sinks.end(), pad) - nest->sinks.begin();
  // The pad at index 0 pushes out of srcs[1], and so on. For the last pad, at + 1 equals the
  // number of links, so the recursion stops there and the unlinking below runs with all the outer
  // pushes still on the stack.
  if (at + 1 < nest->srcs.size())
    return pmf_pad_push(nest->srcs[at + 1].get(), buffer);
  pmf_buffer_unref(buffer);
  const size_t k = nest->unlinked;
  EXPECT_TRUE(pmf_pad_unlink(nest->srcs[k].get(), nest->sinks[k]));
  pmf_object_unref(nest->sinks[k]);
  // Has to be read here: the pushes are still open, and once they have returned the pad is
  // expected to be gone.
  nest->alive_inside = nest->alive[k] != nullptr;
  return PMF_FLOW_OK;
}

// A push is announced in its thread's record up to the record's depth and counted on its pad
// beyond: either way, a sink pad unlinked inside it lives until it returns.
TEST(PadLinkTest, ASinkPadUnlinkedInsideNestedPushesLivesUntilTheirsReturns) {
  // Eight links more than the record holds, so the deepest pushes overflow it. Index kLinks - 3 is
  // kDepth + 5 and falls among the pushes counted on the pad, while index 2 is the third push from
  // the outside, meant for the recorded part.
  constexpr size_t kLinks = pmf::detail::PushRecord::kDepth + 8;
  for (size_t unlinked : {size_t(2), kLinks - 3}) {
    SCOPED_TRACE(unlinked);
    NestedLinks nest;
    nest.unlinked = unlinked;
    // Sized before the loop, since linked_sink keeps the address of each element.
    nest.alive.resize(kLinks);
    for (size_t i = 0; i < kLinks; i++) {
      nest.srcs.push_back(make_pad("src", PMF_PAD_SRC));
      nest.sinks.push_back(linked_sink(nest.srcs[i].get(), push_on, &nest, &nest.alive[i]));
    }
    EXPECT_EQ(pmf_pad_push(nest.srcs[0].get(), numbered_buffer(1)), PMF_FLOW_OK);
    EXPECT_TRUE(nest.alive_inside);
    // With the outermost push returned, nothing holds the unlinked pad any more.
    EXPECT_EQ(nest.alive[unlinked], nullptr);
    for (size_t i = 0; i < kLinks; i++) {
      // The innermost push already unlinked this pad and dropped the test's reference, so
      // nest.sinks[unlinked] now dangles and must not be touched.
      if (i != unlinked) {
        pmf_pad_unlink(nest.srcs[i].get(), nest.sinks[i]);
        pmf_object_unref(nest.sinks[i]);
        EXPECT_EQ(nest.alive[i], nullptr);
      }
    }
  }
}

// ---------------------------------------------------------------------------------------
// Pushing and caps on buffers

class PushTest : public testing::Test {
 protected:
  // The body runs after the member initialisers, so both pads exist by now. Only the source is
  // activated here, because the tests rely on make_sink returning a pad that is ready for data.
  PushTest() {
    pmf_pad_set_active(src_.get(), TRUE);
    EXPECT_EQ(pmf_pad_link(src_.get(), sink_.get()), PMF_PAD_LINK_OK);
  }

  // Declared before the pads on purpose: sink_ is made by the recorder, and as members are
  // destroyed in reverse order, the pads give up their references before the recorder goes.
  Recorder recorder_;
  PadRef src_ = make_pad("src", PMF_PAD_SRC);
  PadRef sink_ = recorder_.make_sink();
};

TEST_F(PushTest, PushReachesTheChainFunctionOnlyWhileLinkedAndActive) {
  EXPECT_EQ(pmf_pad_push(src_.get(), numbered_buffer(1)), PMF_FLOW_OK);

  pmf_pad_set_active(sink_.get(), FALSE);
  // An inactive sink gives WRONG_STATE, whereas the missing link further down gives NOT_LINKED.
  EXPECT_EQ(pmf_pad_push(src_.get(), numbered_buffer(2)), PMF_FLOW_WRONG_STATE);
  pmf_pad_set_active(sink_.get(), TRUE);

  // The chain function's result comes back to the pusher unchanged. Buffer 3 is still recorded,
  // since it did reach the function.
  recorder_.set_chain_result(PMF_FLOW_UNEXPECTED);
  EXPECT_EQ(pmf_pad_push(src_.get(), numbered_buffer(3)), PMF_FLOW_UNEXPECTED);

  pmf_pad_unlink(src_.get(), sink_.get());
  EXPECT_EQ(pmf_pad_push(src_.get(), numbered_buffer(4)), PMF_FLOW_NOT_LINKED);
  EXPECT_EQ(recorder_.items(), (Items{"buffer 1", "buffer 3"}));
}

TEST_F(PushTest, BufferCapsAreSetOnBothPadsOnceAndRefusalGivesNotNegotiated) {
  pmf::CapsRef rate8k = caps("audio/x-raw-int, rate=(int)8000");
  // The first push sets the caps on both pads; the second carries the same caps object and sets
  // nothing.
  EXPECT_EQ(pmf_pad_push(src_.get(), numbered_buffer(1, rate8k.get())), PMF_FLOW_OK);
  EXPECT_EQ(pmf_pad_push(src_.get(), numbered_buffer(2, rate8k.get())), PMF_FLOW_OK);
  // Equal caps in another object change nothing either.
  pmf::CapsRef same = caps("audio/x-raw-int, rate=(int)8000");
  EXPECT_EQ(pmf_pad_push(src_.get(), numbered_buffer(3, same.get())), PMF_FLOW_OK);
  EXPECT_EQ(recorder_.caps_set(), (Items{"audio/x-raw-int, rate=(int)8000"}));
  // The test never set caps on the source pad: it took them from the buffers pushed through it.
  pmf::CapsRef srccaps(pmf::kAdopt, pmf_pad_get_negotiated_caps(src_.get()));
  EXPECT_TRUE(pmf_caps_is_equal(srccaps.get(), rate8k.get()));

  recorder_.refuse_caps(true);
  pmf::CapsRef rate16k = caps("audio/x-raw-int, rate=(int)16000");
  // New caps make the sink's setcaps run again, and its refusal stops buffer 4 before the chain
  // function. The sink keeps its 8000 Hz caps.
  EXPECT_EQ(pmf_pad_push(src_.get(), numbered_buffer(4, rate16k.get())), PMF_FLOW_NOT_NEGOTIATED);
  EXPECT_EQ(recorder_.items(), (Items{"buffer 1", "buffer 2", "buffer 3"}));
  pmf::CapsRef sinkcaps(pmf::kAdopt, pmf_pad_get_negotiated_caps(sink_.get()));
  EXPECT_TRUE(pmf_caps_is_equal(sinkcaps.get(), rate8k.get()));
}

TEST(PadCapsTest, CapsOutsideTheSinkTemplateAreRefusedWithoutSetcaps) {
  Recorder recorder;
  PadRef src = make_pad("src", PMF_PAD_SRC);
  PadRef sink = recorder.make_sink("sink", "video/x-raw-yuv");
  pmf_pad_set_active(src.get(), TRUE);
  // Linking without checks leaves the decision to the caps of the buffer.
  ASSERT_EQ(pmf_pad_link_full(src.get(), sink.get(), PMF_PAD_LINK_CHECK_NOTHING), PMF_PAD_LINK_OK);
  pmf::CapsRef audio = caps("audio/x-raw-int");
  // The query alone already says no; the push then fails for the same reason, and the empty
  // caps_set shows that the template decided before the setcaps function was asked.
  EXPECT_FALSE(pmf_pad_peer_accept_caps(src.get(), audio.get()));
  EXPECT_EQ(pmf_pad_push(src.get(), numbered_buffer(1, audio.get())), PMF_FLOW_NOT_NEGOTIATED);
  EXPECT_TRUE(recorder.caps_set().empty());
  EXPECT_EQ(recorder.size(), 0u);
}

TEST(PadCapsTest, FixedCapsAnswerTheTemplateUntilCapsAreSet) {
  PadRef pad =
      make_pad_from_template("src", PMF_PAD_SRC, "audio/x-raw-int, rate=(int)[ 1, 96000 ]");
  pmf_pad_use_fixed_caps(pad.get());
  pmf::CapsRef before(pmf::kAdopt, pmf_pad_get_caps(pad.get()));
  EXPECT_TRUE(
      pmf_caps_is_equal(before.get(), caps("audio/x-raw-int, rate=(int)[ 1, 96000 ]").get()));

  // Once caps are set, they replace the template's range as the pad's answer: 44100 instead of 1
  // to 96000.
  pmf::CapsRef fixed = caps("audio/x-raw-int, rate=(int)44100");
  ASSERT_TRUE(pmf_pad_set_caps(pad.get(), fixed.get()));
  pmf::CapsRef after(pmf::kAdopt, pmf_pad_get_caps(pad.get()));
  EXPECT_TRUE(pmf_caps_is_equal(after.get(), fixed.get()));

  // Caps with a range are not fixed, and setting them counts as a programming error: the call logs
  // a critical and also returns false.
  PMF_EXPECT_CRITICAL(
      EXPECT_FALSE(pmf_pad_set_caps(pad.get(), caps("audio/x-raw-int, rate=(int)[ 1, 2 ]").get())));
}

// A source pad with fixed caps that a merging element set for one input pushes the next
// input's buffer in other caps: the pad's template decides, not the caps it holds.
TEST(PadCapsTest, ASourcePadPushesAnyCapsItsTemplateAllows) {
  Recorder recorder;
  PadRef src = make_pad_from_template("src", PMF_PAD_SRC, "audio/x-alaw; audio/x-mulaw");
  pmf_pad_use_fixed_caps(src.get());
  // A sink that takes anything leaves the source's template as the one thing that can refuse a
  // buffer.
  PadRef sink = recorder.make_sink("sink", "ANY");
  pmf_pad_set_active(src.get(), TRUE);
  ASSERT_EQ(pmf_pad_link(src.get(), sink.get()), PMF_PAD_LINK_OK);
  pmf::CapsRef alaw = caps("audio/x-alaw");
  pmf::CapsRef mulaw = caps("audio/x-mulaw");
  ASSERT_TRUE(pmf_pad_set_caps(src.get(), alaw.get()));
  EXPECT_EQ(pmf_pad_push(src.get(), numbered_buffer(1, mulaw.get())), PMF_FLOW_OK);
  pmf::CapsRef now(pmf::kAdopt, pmf_pad_get_negotiated_caps(src.get()));
  EXPECT_TRUE(pmf_caps_is_equal(now.get(), mulaw.get()));

  pmf::CapsRef video = caps("video/x-raw-yuv");
  EXPECT_EQ(pmf_pad_push(src.get(), numbered_buffer(2, video.get())), PMF_FLOW_NOT_NEGOTIATED);
  // A-law was set on the source pad alone and never reached the sink, so mu-law is the only entry.
  // Video is outside the source's template and was stopped before the sink saw it.
  EXPECT_EQ(recorder.caps_set(), (Items{"audio/x-mulaw"}));
  EXPECT_EQ(recorder.size(), 1u);
}

TEST(PadCapsTest, AllowedCapsIntersectBothSides) {
  PadRef src = make_pad_from_template("src", PMF_PAD_SRC, "audio/x-raw-int; video/x-raw-yuv");
  PadRef sink = make_pad_from_template("sink", PMF_PAD_SINK, "video/x-raw-yuv; text/plain");
  // Without a peer there is nothing to intersect with, and the answer is null instead of the pad's
  // own caps.
  EXPECT_EQ(pmf_pad_get_allowed_caps(src.get()), nullptr);
  ASSERT_EQ(pmf_pad_link(src.get(), sink.get()), PMF_PAD_LINK_OK);
  pmf::CapsRef allowed(pmf::kAdopt, pmf_pad_get_allowed_caps(src.get()));
  // Audio is missing on the sink side and text on the source side, which leaves YUV video. The
  // peer's caps below come back whole, not intersected.
  EXPECT_TRUE(pmf_caps_is_equal(allowed.get(), caps("video/x-raw-yuv").get()));
  pmf::CapsRef peer(pmf::kAdopt, pmf_pad_peer_get_caps(src.get()));
  EXPECT_TRUE(pmf_caps_is_equal(peer.get(), caps("video/x-raw-yuv; text/plain").get()));
  // Not negotiated before caps are set.
  EXPECT_EQ(pmf_pad_get_negotiated_caps(src.get()), nullptr);
}

TEST(PadCapsTest, BareAndGetcapsPads) {
  PadRef bare = make_pad("bare", PMF_PAD_SRC);
  // A pad with neither template nor caps puts no limit on formats and answers ANY.
  pmf::CapsRef any(pmf::kAdopt, pmf_pad_get_caps(bare.get()));
  EXPECT_TRUE(pmf_caps_is_any(any.get()));

  pmf_pad_set_getcaps_function(
      bare.get(), +[](PmfPad *pad) noexcept {
        // The flag says the function runs.
        EXPECT_TRUE(PMF_PAD_IS_IN_GETCAPS(pad));
        return pmf_caps_from_string("text/plain");
      });
  pmf::CapsRef own(pmf::kAdopt, pmf_pad_get_caps(bare.get()));
  EXPECT_TRUE(pmf_caps_is_equal(own.get(), caps("text/plain").get()));
  // No accept function is set, so the pad judges caps by what its getcaps function returns.
  EXPECT_TRUE(pmf_pad_accept_caps(bare.get(), caps("text/plain").get()));
  EXPECT_FALSE(pmf_pad_accept_caps(bare.get(), caps("text/html").get()));
}

// ---------------------------------------------------------------------------------------
// Events and flushing

TEST_F(PushTest, FlushingRefusesDataAndSerializedEventsUntilFlushStop) {
  // Flush-start turns the path away from data: neither buffer 1 nor the first EOS shows up in the
  // recorder. Flush-stop has to pass even so, as it is what ends the flushing.
  ASSERT_TRUE(pmf_pad_push_event(src_.get(), pmf_event_new_flush_start()));
  EXPECT_EQ(pmf_pad_push(src_.get(), numbered_buffer(1)), PMF_FLOW_WRONG_STATE);
  EXPECT_FALSE(pmf_pad_push_event(src_.get(), pmf_event_new_eos()));
  ASSERT_TRUE(pmf_pad_push_event(src_.get(), pmf_event_new_flush_stop()));
  EXPECT_EQ(pmf_pad_push(src_.get(), numbered_buffer(2)), PMF_FLOW_OK);
  EXPECT_TRUE(pmf_pad_push_event(src_.get(), pmf_event_new_eos()));
  EXPECT_EQ(recorder_.items(), (Items{"flush-start", "flush-stop", "buffer 2", "eos"}));

  // An inactive pad stays flushing through a flush-stop.
  pmf_pad_set_active(sink_.get(), FALSE);
  EXPECT_FALSE(pmf_pad_send_event(sink_.get(), pmf_event_new_eos()));
  pmf_pad_send_event(sink_.get(), pmf_event_new_flush_stop());
  // Chained straight into the sink, so the result is the sink's own state and not the source's.
  EXPECT_EQ(pmf_pad_chain(sink_.get(), numbered_buffer(3)), PMF_FLOW_WRONG_STATE);
}

TEST_F(PushTest, SerializedEventsRunUnderTheStreamLockAndUpstreamOnesDoNot) {
  struct Seen {
    // Both flags start as the opposite of what is expected, so a handler that never runs makes the
    // test fail.
    bool serialized_held = false;
    bool upstream_held = true;
  } seen;
  // Asks from another thread whether the stream lock of |pad| is free.
  auto held_elsewhere = [](PmfPad *pad) {
    bool held = false;
    // The attempt has to come from another thread, because a lock that its holder may take again
    // would tell the holder nothing. If the attempt succeeds, the same thread unlocks again, and
    // the join makes the result ready to read.
    std::thread([&] {
      held = !PMF_PAD_STREAM_TRYLOCK(pad);
      if (!held)
        PMF_PAD_STREAM_UNLOCK(pad);
    }).join();
    return held;
  };
  // Static so that the handler below can use it without a capture; with a capture it would not
  // convert to the plain function pointer the pads take.
  static std::function<void(PmfPad *, PmfEvent *)> check;
  check = [&](PmfPad *pad, PmfEvent *event) {
    if (PMF_EVENT_IS_UPSTREAM(event))
      seen.upstream_held = held_elsewhere(pad);
    else
      seen.serialized_held = held_elsewhere(pad);
  };
  auto handler = [](PmfPad *pad, PmfEvent *event) noexcept -> gboolean {
    check(pad, event);
    pmf_event_unref(event);
    return TRUE;
  };
  pmf_pad_set_event_function(sink_.get(), +handler);
  pmf_pad_set_event_function(src_.get(), +handler);
  EXPECT_TRUE(pmf_pad_push_event(src_.get(), pmf_event_new_eos()));
  // A seek travels upstream, so pushing it from the sink pad brings it to the source pad's
  // handler.
  EXPECT_TRUE(pmf_pad_push_event(
      sink_.get(), pmf_event_new_seek(1.0, PMF_FORMAT_TIME, PMF_SEEK_FLAG_FLUSH, PMF_SEEK_TYPE_SET,
                                      0, PMF_SEEK_TYPE_NONE, -1)));
  EXPECT_TRUE(seen.serialized_held);
  EXPECT_FALSE(seen.upstream_held);
  // The static function outlives this test but refers to its locals, so it is emptied before they
  // go.
  check = nullptr;
}

TEST_F(PushTest, EventsTravellingTheWrongWayAreRefused) {
  // EOS travels downstream. Pushing it out of a sink pad, or sending it into a source pad, would
  // move it upstream, so both calls warn and return false.
  PMF_EXPECT_WARNING(EXPECT_FALSE(pmf_pad_push_event(sink_.get(), pmf_event_new_eos())));
  PMF_EXPECT_WARNING(EXPECT_FALSE(pmf_pad_send_event(src_.get(), pmf_event_new_eos())));
  EXPECT_EQ(recorder_.size(), 0u);
}

// ---------------------------------------------------------------------------------------
// Probes

gboolean drop_odd_buffers(PmfPad *, PmfMiniObject *data, gpointer) {
  return PMF_IS_BUFFER(data) ? PMF_BUFFER_OFFSET(data) % 2 == 0 : TRUE;
}

gboolean count_data(PmfPad *, PmfMiniObject *data, gpointer counts) {
  auto *seen = static_cast<std::vector<std::string> *>(counts);
  seen->push_back(PMF_IS_BUFFER(data) ? "buffer" : "event");
  return TRUE;
}

// Counts runs of the destroy notify. Global because that callback is a lambda without captures.
int probe_data_destroyed = 0;

TEST_F(PushTest, ProbesSeeAndDropDataUntilRemoved) {
  Items seen;
  probe_data_destroyed = 0;
  // This probe sits on the source pad, so the probes on the sink pad never see the odd buffers.
  const gulong drop = pmf_pad_add_buffer_probe(src_.get(), G_CALLBACK(drop_odd_buffers), nullptr);
  const gulong events = pmf_pad_add_event_probe_full(sink_.get(), G_CALLBACK(count_data), &seen,
                                                     [](gpointer) { ++probe_data_destroyed; });
  const gulong data = pmf_pad_add_data_probe(sink_.get(), G_CALLBACK(count_data), &seen);
  for (guint64 n = 1; n <= 4; ++n) {
    // Dropped buffers report OK too: the pusher can't tell them from delivered ones.
    EXPECT_EQ(pmf_pad_push(src_.get(), numbered_buffer(n)), PMF_FLOW_OK);
  }
  EXPECT_TRUE(pmf_pad_push_event(src_.get(), pmf_event_new_eos()));

  pmf_pad_remove_buffer_probe(src_.get(), drop);
  pmf_pad_remove_event_probe(sink_.get(), events);
  // Removing the probe ran its destroy notify, exactly once.
  EXPECT_EQ(probe_data_destroyed, 1);
  pmf_pad_remove_data_probe(sink_.get(), data);
  // Buffer 5 is odd and still arrives, which shows the dropping probe is gone; it adds nothing to
  // seen either.
  EXPECT_EQ(pmf_pad_push(src_.get(), numbered_buffer(5)), PMF_FLOW_OK);

  EXPECT_EQ(recorder_.items(), (Items{"buffer 2", "buffer 4", "eos", "buffer 5"}));
  // The data probe saw both buffers that passed and the event, the event probe the event.
  EXPECT_EQ(seen, (Items{"buffer", "buffer", "event", "event"}));
  // The id was removed above, so a second removal warns.
  PMF_EXPECT_WARNING(pmf_pad_remove_event_probe(sink_.get(), events));
}

// ---------------------------------------------------------------------------------------
// Lists, queries, pulling and buffer allocation

TEST_F(PushTest, ListsReachChainListOrGoBufferByBuffer) {
  // Gives each number a group of its own, so the group count of the list equals the count of
  // numbers passed in.
  auto list_of = [](std::initializer_list<guint64> numbers) {
    PmfBufferList *list = pmf_buffer_list_new();
    PmfBufferListIterator *it = pmf_buffer_list_iterate(list);
    for (guint64 n : numbers) {
      pmf_buffer_list_iterator_add_group(it);
      pmf_buffer_list_iterator_add(it, numbered_buffer(n));
    }
    pmf_buffer_list_iterator_free(it);
    return list;
  };
  // The sink has no chain-list function yet, so the list is taken apart and buffers 1 and 2 go
  // through the chain function one by one.
  EXPECT_EQ(pmf_pad_push_list(src_.get(), list_of({1, 2})), PMF_FLOW_OK);
  pmf_pad_set_chain_list_function(sink_.get(), [](PmfPad *, PmfBufferList *list) noexcept {
    EXPECT_EQ(pmf_buffer_list_n_groups(list), 3u);
    pmf_buffer_list_unref(list);
    return PMF_FLOW_OK;
  });
  // Now the list arrives whole, as three groups, and the chain function is bypassed: buffers 3 to
  // 5 are missing from the recorder.
  EXPECT_EQ(pmf_pad_push_list(src_.get(), list_of({3, 4, 5})), PMF_FLOW_OK);
  EXPECT_EQ(recorder_.items(), (Items{"buffer 1", "buffer 2"}));
}

TEST_F(PushTest, QueriesReachThePeerAndItsShorthands) {
  pmf_pad_set_query_function(sink_.get(), [](PmfPad *, PmfQuery *query) noexcept {
    switch (PMF_QUERY_TYPE(query)) {
      case PMF_QUERY_POSITION:
        pmf_query_set_position(query, PMF_FORMAT_TIME, 1000);
        // In C++ TRUE may come out as a bool while FALSE is an int. The casts give all return
        // statements the one type that the lambda's deduced result needs.
        return gboolean(TRUE);
      case PMF_QUERY_DURATION:
        pmf_query_set_duration(query, PMF_FORMAT_BYTES, 5000);
        return gboolean(TRUE);
      default:
        return gboolean(FALSE);
    }
  });
  PmfFormat format = PMF_FORMAT_TIME;
  gint64 value = 0;
  EXPECT_TRUE(pmf_pad_query_peer_position(src_.get(), &format, &value));
  EXPECT_EQ(value, 1000);
  // The answer may come in another format than asked.
  EXPECT_TRUE(pmf_pad_query_peer_duration(src_.get(), &format, &value));
  EXPECT_EQ(format, PMF_FORMAT_BYTES);
  EXPECT_EQ(value, 5000);
  // Unanswered queries leave the outputs alone; same-format conversions need nobody.
  format = PMF_FORMAT_TIME;
  // The conversion falls into the handler's default branch and fails, so value keeps the 5000 of
  // the duration query.
  EXPECT_FALSE(pmf_pad_query_peer_convert(src_.get(), PMF_FORMAT_BYTES, 10, &format, &value));
  EXPECT_EQ(value, 5000);
  format = PMF_FORMAT_BYTES;
  EXPECT_TRUE(pmf_pad_query_convert(src_.get(), PMF_FORMAT_BYTES, 10, &format, &value));
  EXPECT_EQ(value, 10);
  // A pad of no element has no internal links to forward the query to.
  EXPECT_FALSE(pmf_pad_query_position(src_.get(), &format, &value));
  pmf_pad_unlink(src_.get(), sink_.get());
  EXPECT_FALSE(pmf_pad_query_peer_position(src_.get(), &format, &value));
}

// Puts the requested offset into the buffer, so that the caller can see that its request came
// through.
PmfFlowReturn give_range(PmfPad *, guint64 offset, guint, PmfBuffer **buffer) noexcept {
  *buffer = numbered_buffer(offset);
  return PMF_FLOW_OK;
}

// Goes step by step from no peer, to a peer without a getrange function, to one that has it but is
// not active, and then to a working pull; each step gives its own answer.
TEST(PadPullTest, SinkPullsThroughItsPeerInPullMode) {
  PadRef src = make_pad("src", PMF_PAD_SRC);
  PadRef sink = make_pad("sink", PMF_PAD_SINK);
  PmfBuffer *buffer = nullptr;
  EXPECT_FALSE(pmf_pad_check_pull_range(sink.get()));
  EXPECT_FALSE(pmf_pad_activate_pull(sink.get(), TRUE));
  EXPECT_EQ(pmf_pad_pull_range(sink.get(), 0, 4, &buffer), PMF_FLOW_NOT_LINKED);

  ASSERT_EQ(pmf_pad_link(src.get(), sink.get()), PMF_PAD_LINK_OK);
  EXPECT_FALSE(pmf_pad_check_pull_range(sink.get()));
  pmf_pad_set_getrange_function(src.get(), give_range);
  EXPECT_TRUE(pmf_pad_check_pull_range(sink.get()));
  // A getrange function makes pulling possible, but it needs the pads activated in pull mode
  // first.
  EXPECT_EQ(pmf_pad_pull_range(sink.get(), 0, 4, &buffer), PMF_FLOW_WRONG_STATE);

  // Activating the sink for pulling activates its peer in the same mode, as the next check shows;
  // deactivating it at the end takes the source along too.
  ASSERT_TRUE(pmf_pad_activate_pull(sink.get(), TRUE));
  EXPECT_EQ(PMF_PAD_ACTIVATE_MODE(src.get()), PMF_ACTIVATE_PULL);
  ASSERT_EQ(pmf_pad_pull_range(sink.get(), 4096, 4, &buffer), PMF_FLOW_OK);
  EXPECT_EQ(PMF_BUFFER_OFFSET(buffer), 4096u);
  pmf_buffer_unref(buffer);

  // Success without data is a failure of the getrange function.
  pmf_pad_set_getrange_function(
      src.get(), [](PmfPad *, guint64, guint, PmfBuffer **) noexcept { return PMF_FLOW_OK; });
  PMF_EXPECT_WARNING(EXPECT_EQ(pmf_pad_pull_range(sink.get(), 0, 4, &buffer), PMF_FLOW_ERROR));
  // The pointer still held the buffer released above, so null here shows that a failed pull resets
  // the output.
  EXPECT_EQ(buffer, nullptr);

  ASSERT_TRUE(pmf_pad_set_active(sink.get(), FALSE));
  EXPECT_FALSE(pmf_pad_is_active(src.get()));
}

// Ignores the caps asked for and answers with 48000 Hz, to play a downstream that wants another
// format.
PmfFlowReturn alloc_other_caps(PmfPad *, guint64 offset, guint size, PmfCaps *,
                               PmfBuffer **buf) noexcept {
  pmf::CapsRef wanted = caps("audio/x-raw-int, rate=(int)48000");
  *buf = pmf_buffer_new_and_alloc(size);
  PMF_BUFFER_OFFSET(*buf) = offset;
  pmf_buffer_set_caps(*buf, wanted.get());
  return PMF_FLOW_OK;
}

TEST_F(PushTest, AllocatedBuffersComeFromThePeerOrAsPlainBuffers) {
  pmf::CapsRef asked = caps("audio/x-raw-int, rate=(int)44100");
  PmfBuffer *buf = nullptr;
  // No allocation function is set on the sink, so a plain buffer is made with the size, offset and
  // very caps object that were passed in.
  ASSERT_EQ(pmf_pad_alloc_buffer(src_.get(), 8, 100, asked.get(), &buf), PMF_FLOW_OK);
  EXPECT_EQ(PMF_BUFFER_SIZE(buf), 100u);
  EXPECT_EQ(PMF_BUFFER_OFFSET(buf), 8u);
  EXPECT_EQ(PMF_BUFFER_CAPS(buf), asked.get());
  pmf_buffer_unref(buf);

  // Downstream answers with other caps: a format change the source pad takes on.
  pmf_pad_set_bufferalloc_function(sink_.get(), alloc_other_caps);
  ASSERT_EQ(pmf_pad_alloc_buffer_and_set_caps(src_.get(), 0, 10, asked.get(), &buf), PMF_FLOW_OK);
  pmf_buffer_unref(buf);
  pmf::CapsRef src_caps(pmf::kAdopt, pmf_pad_get_negotiated_caps(src_.get()));
  EXPECT_TRUE(pmf_caps_is_equal(src_caps.get(), caps("audio/x-raw-int, rate=(int)48000").get()));

  // A source pad that refuses the change gets NOT_NEGOTIATED.
  pmf_pad_set_setcaps_function(src_.get(),
                               [](PmfPad *, PmfCaps *) noexcept { return gboolean(FALSE); });
  // The pad still holds 48000 Hz from the previous step, and equal caps would not count as a
  // change. Clearing them makes the next answer go through the refusing setcaps function.
  pmf_pad_set_caps(src_.get(), nullptr);
  EXPECT_EQ(pmf_pad_alloc_buffer_and_set_caps(src_.get(), 0, 10, asked.get(), &buf),
            PMF_FLOW_NOT_NEGOTIATED);
  EXPECT_EQ(buf, nullptr);

  pmf_pad_set_active(sink_.get(), FALSE);
  // Allocation fails with the same codes as a push: WRONG_STATE for an inactive peer, NOT_LINKED
  // without one.
  EXPECT_EQ(pmf_pad_alloc_buffer(src_.get(), 0, 10, asked.get(), &buf), PMF_FLOW_WRONG_STATE);
  pmf_pad_unlink(src_.get(), sink_.get());
  EXPECT_EQ(pmf_pad_alloc_buffer(src_.get(), 0, 10, asked.get(), &buf), PMF_FLOW_NOT_LINKED);
}

TEST(PadFlowTest, DataForAPadWithoutChainFunctionIsAnErrorOfItsElement) {
  pmf::test::ElementChain chain(
      {pmf::test::make_test_element(pmf::test::test_sink_get_type(), "sink")}, false);
  PmfPad *extra = pmf_pad_new("extra", PMF_PAD_SINK);
  ASSERT_TRUE(pmf_element_add_pad(chain[0], extra));
  // Activated so that the missing chain function is what fails, and not the pad's state.
  pmf_pad_set_active(extra, TRUE);
  EXPECT_EQ(pmf_pad_chain(extra, numbered_buffer(1)), PMF_FLOW_NOT_SUPPORTED);
  // The pad belongs to an element, so the failure is also posted on the bus as a core error of the
  // pad kind.
  pmf::test::MessageRef message = pmf::test::pop_message(chain.bus(), PMF_MESSAGE_ERROR);
  ASSERT_TRUE(message);
  GError *error = nullptr;
  pmf_message_parse_error(message.get(), &error, nullptr);
  EXPECT_TRUE(g_error_matches(error, PMF_CORE_ERROR, PMF_CORE_ERROR_PAD));
  g_clear_error(&error);

  // A pad without a parent has no element to post a message for; the failure shows as a logged
  // warning with the same flow result.
  PadRef lone = make_pad("lone", PMF_PAD_SINK);
  pmf_pad_set_active(lone.get(), TRUE);
  PMF_EXPECT_WARNING(
      EXPECT_EQ(pmf_pad_chain(lone.get(), numbered_buffer(2)), PMF_FLOW_NOT_SUPPORTED));
}

}  // namespace
