// The stream synchronizer: pad pairs on request and their numbering, activation by state,
// everything passed straight through a pair, and a released pair's answer to late data.

#include "plugins-vellam/pmf/playback/pmfstreamsynchronizer.h"

#include <gtest/gtest.h>
#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

#include "tests/support/pmf_test_pads.h"

#include <mutex>
#include <string>
#include <vector>

namespace pmf::playback::test {
namespace {

using pmf::test::caps;
using pmf::test::numbered_buffer;
using pmf::test::PadRef;
using pmf::test::Recorder;

// Checks the synchronizer's request pads, first on a bare element and then with data flowing
// through two pairs. Requesting a sink pad also creates its source pad, which the helpers find by
// the number the two names share. The bare tests cover numbering and activation. The fixture links
// each pair between a source pad that records upstream events and a recording sink, so a test can
// act on one pair and see that the other stays untouched. The last test calls a released pad's
// functions directly, as a thread already past the pad's own checks would.
ObjectRef<PmfElement> make_synchronizer() {
  return ObjectRef<PmfElement>(
      kAdopt,
      PMF_ELEMENT(pmf_object_ref_sink(g_object_new(PMF_TYPE_STREAM_SYNCHRONIZER, nullptr))));
}

// The name comes back as a newly allocated copy; it is turned into a string before the pointer
// frees it.
std::string name_of(PmfPad *pad) {
  pmf::GCharPtr name(pmf_object_get_name(PMF_OBJECT(pad)));
  return name.get();
}

std::vector<std::string> pad_names(PmfElement *element) {
  std::vector<std::string> names;
  // The element's lock keeps the pad list from changing during the walk. Reading a name takes the
  // lock of the pad, not of the element, so the two do not collide.
  PMF_OBJECT_LOCK(element);
  for (GList *l = element->pads; l; l = l->next)
    names.push_back(name_of(PMF_PAD(l->data)));
  PMF_OBJECT_UNLOCK(element);
  return names;
}

// The caller owns the returned reference, so the tests wrap it with kAdopt.
PmfPad *request(PmfElement *element) {
  return pmf_element_get_request_pad(element, "sink_%d");
}

// The source pad of the pair of |sinkpad| (transfer full).
PmfPad *src_of(PmfElement *element, PmfPad *sinkpad) {
  // Dropping the five characters of "sink_" leaves the number: "sink_12" gives "src_12".
  const std::string name = name_of(sinkpad);
  return pmf_element_get_static_pad(element, ("src_" + name.substr(5)).c_str());
}

TEST(StreamSynchronizer, PairsAreNumberedFromZeroAgainAfterReadyToNull) {
  ObjectRef<PmfElement> sync = make_synchronizer();
  EXPECT_STREQ(PMF_ELEMENT_GET_CLASS(sync.get())->details.longname, "Stream Synchronizer");
  // The type can be created directly but is not registered as a factory, so the lookup gives null.
  // If one were found, the wrapper would release it.
  EXPECT_FALSE(
      ObjectRef<PmfElementFactory>(kAdopt, pmf_element_factory_find("streamsynchronizer")));
  std::vector<ObjectRef<PmfPad>> sinks;
  for (int i = 0; i < 3; ++i)
    sinks.emplace_back(kAdopt, request(sync.get()));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(name_of(sinks[i].get()), "sink_" + std::to_string(i));
    ObjectRef<PmfPad> src(kAdopt, src_of(sync.get(), sinks[i].get()));
    ASSERT_TRUE(src);
    EXPECT_EQ(PMF_PAD_DIRECTION(src.get()), PMF_PAD_SRC);
  }
  // Three requests with two pads each make six.
  EXPECT_EQ(pad_names(sync.get()).size(), 6u);

  // The element goes up to READY first because the step from READY to NULL is what removes the
  // pads and resets the numbers. The references in the vector keep the old pad objects alive, but
  // no longer in the element.
  ASSERT_EQ(pmf_element_set_state(sync.get(), PMF_STATE_READY), PMF_STATE_CHANGE_SUCCESS);
  ASSERT_EQ(pmf_element_set_state(sync.get(), PMF_STATE_NULL), PMF_STATE_CHANGE_SUCCESS);
  EXPECT_TRUE(pad_names(sync.get()).empty());
  ObjectRef<PmfPad> again(kAdopt, request(sync.get()));
  EXPECT_EQ(name_of(again.get()), "sink_0");

  // Releasing a pair removes both pads; numbers are not given out twice before READY to NULL.
  pmf_element_release_request_pad(sync.get(), again.get());
  EXPECT_TRUE(pad_names(sync.get()).empty());
  ObjectRef<PmfPad> next(kAdopt, request(sync.get()));
  EXPECT_EQ(name_of(next.get()), "sink_1");
}

TEST(StreamSynchronizer, PadsAreActiveAtOnceOutsideNullOnly) {
  ObjectRef<PmfElement> sync = make_synchronizer();
  ObjectRef<PmfPad> early(kAdopt, request(sync.get()));
  // A pad requested in NULL stays inactive until the state change activates it; the one requested
  // in PAUSED below has no such change to come and must be active from the start.
  EXPECT_FALSE(PMF_PAD_IS_ACTIVE(early.get()));
  ASSERT_EQ(pmf_element_set_state(sync.get(), PMF_STATE_PAUSED), PMF_STATE_CHANGE_SUCCESS);
  EXPECT_TRUE(PMF_PAD_IS_ACTIVE(early.get()));
  ObjectRef<PmfPad> late(kAdopt, request(sync.get()));
  ObjectRef<PmfPad> late_src(kAdopt, src_of(sync.get(), late.get()));
  EXPECT_TRUE(PMF_PAD_IS_ACTIVE(late.get()));
  EXPECT_TRUE(PMF_PAD_IS_ACTIVE(late_src.get()));
  pmf_element_set_state(sync.get(), PMF_STATE_NULL);
}

// Two streams, each from a test source pad through its pair into a recording sink pad.
class TwoStreams : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 2; ++i) {
      Stream &s = streams_[i];
      // The upstream pad offers two formats and the downstream one a single format, so a caps
      // answer shows which peer it came from.
      s.up = pmf::test::make_pad_from_template("up", PMF_PAD_SRC, "audio/x-raw-int; audio/x-ac3");
      pmf_pad_set_event_function(s.up.get(), record_upstream);
      // The event function gets only the pad, so the pad carries a pointer to its stream. It stays
      // valid because the streams sit in a fixed array of the fixture.
      pmf_pad_set_element_private(s.up.get(), &s);
      s.sinkpad = ObjectRef<PmfPad>(kAdopt, request(sync_.get()));
      s.srcpad = ObjectRef<PmfPad>(kAdopt, src_of(sync_.get(), s.sinkpad.get()));
      s.down = s.recorder.make_sink("down", "audio/x-raw-int, rate=(int)8000");
      ASSERT_EQ(pmf_pad_link(s.up.get(), s.sinkpad.get()), PMF_PAD_LINK_OK);
      ASSERT_EQ(pmf_pad_link(s.srcpad.get(), s.down.get()), PMF_PAD_LINK_OK);
      pmf_pad_set_active(s.up.get(), TRUE);
    }
    ASSERT_EQ(pmf_element_set_state(sync_.get(), PMF_STATE_PAUSED), PMF_STATE_CHANGE_SUCCESS);
  }
  void TearDown() override {
    pmf_element_set_state(sync_.get(), PMF_STATE_NULL);
    for (Stream &s : streams_)
      pmf_pad_set_active(s.up.get(), FALSE);
  }

  struct Stream {
    PadRef up;
    ObjectRef<PmfPad> sinkpad;
    ObjectRef<PmfPad> srcpad;
    Recorder recorder;
    PadRef down;
    std::mutex lock;
    std::vector<std::string> upstream_events;
  };

  static gboolean record_upstream(PmfPad *pad, PmfEvent *event) noexcept {
    auto *s = static_cast<Stream *>(pmf_pad_get_element_private(pad));
    {
      std::lock_guard guard(s->lock);
      s->upstream_events.emplace_back(PMF_EVENT_TYPE_NAME(event));
    }
    // An event function owns the event it is given and has to release it.
    pmf_event_unref(event);
    return TRUE;
  }

  // Declared before the streams, so it is created first and destroyed last, after they have
  // dropped their pads.
  ObjectRef<PmfElement> sync_ = make_synchronizer();
  Stream streams_[2];
};

TEST_F(TwoStreams, BuffersEventsCapsAndQueriesPassStraightThroughEachPair) {
  Stream &s0 = streams_[0];
  Stream &s1 = streams_[1];
  // The segment goes first because buffers are expected to follow one.
  EXPECT_TRUE(pmf_pad_push_event(s0.up.get(),
                                 pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_TIME, 0, -1, 0)));
  pmf::CapsRef c = caps("audio/x-raw-int, rate=(int)8000");
  EXPECT_EQ(pmf_pad_push(s0.up.get(), numbered_buffer(7, c.get())), PMF_FLOW_OK);
  EXPECT_TRUE(pmf_pad_push_event(s0.up.get(), pmf_event_new_eos()));
  EXPECT_EQ(s0.recorder.items(), (std::vector<std::string>{"newsegment", "buffer 7", "eos"}));
  EXPECT_TRUE(s1.recorder.items().empty());

  // Caps: each pad answers its other pad's peer.
  pmf::CapsRef down_caps(kAdopt, pmf_pad_get_caps(s0.sinkpad.get()));
  EXPECT_TRUE(pmf_caps_is_equal(down_caps.get(), c.get()));
  EXPECT_TRUE(pmf_pad_accept_caps(s0.sinkpad.get(), c.get()));
  // The upstream pad could produce this format; it is refused because the downstream pad takes raw
  // audio only.
  EXPECT_FALSE(pmf_pad_accept_caps(s0.sinkpad.get(), caps("audio/x-ac3").get()));
  pmf::CapsRef up_caps(kAdopt, pmf_pad_get_caps(s1.srcpad.get()));
  EXPECT_TRUE(pmf_caps_is_equal(up_caps.get(), caps("audio/x-raw-int; audio/x-ac3").get()));

  // Buffer allocation goes downstream of the pair.
  PmfBuffer *allocated = nullptr;
  // The request starts at the upstream pad and travels through the pair, and the size of 16 bytes
  // has to arrive unchanged.
  EXPECT_EQ(pmf_pad_alloc_buffer(s1.up.get(), 0, 16, c.get(), &allocated), PMF_FLOW_OK);
  ASSERT_NE(allocated, nullptr);
  EXPECT_EQ(PMF_BUFFER_SIZE(allocated), 16u);
  pmf_buffer_unref(allocated);

  // Internal links: the other pad of the pair, alone.
  PmfIterator *it = pmf_pad_iterate_internal_links(s1.sinkpad.get());
  ASSERT_NE(it, nullptr);
  gpointer item = nullptr;
  ASSERT_EQ(pmf_iterator_next(it, &item), PMF_ITERATOR_OK);
  EXPECT_EQ(item, s1.srcpad.get());
  // The iterator hands out a reference with each item, which the caller has to release.
  pmf_object_unref(item);
  EXPECT_EQ(pmf_iterator_next(it, &item), PMF_ITERATOR_DONE);
  pmf_iterator_free(it);
}

TEST_F(TwoStreams, ASeekOnOnePairReachesOnlyThatPairsUpstream) {
  // Sent into the source pad, as a downstream peer would do it, the seek travels upstream through
  // the pair.
  EXPECT_TRUE(pmf_pad_send_event(streams_[1].srcpad.get(),
                                 pmf_event_new_seek(1.0, PMF_FORMAT_TIME, PMF_SEEK_FLAG_FLUSH,
                                                    PMF_SEEK_TYPE_SET, 0, PMF_SEEK_TYPE_NONE, -1)));
  EXPECT_EQ(streams_[1].upstream_events, (std::vector<std::string>{"seek"}));
  EXPECT_TRUE(streams_[0].upstream_events.empty());
}

TEST_F(TwoStreams, AReleasedPairAnswersLateDataWithAnError) {
  Stream &s0 = streams_[0];
  // The raw pointer stays valid after the release because the fixture's stream still holds a
  // reference to the pad.
  PmfPad *sinkpad = s0.sinkpad.get();
  pmf_element_release_request_pad(sync_.get(), sinkpad);
  EXPECT_EQ(pad_names(sync_.get()).size(), 2u);
  // A buffer already on its way into the chain function when the pair went.
  pmf_debug_set_threshold_for_name("streamsynchronizer", PMF_LEVEL_WARNING);
  std::vector<std::string> logged;
  pmf_debug_add_log_function(
      [](PmfDebugCategory *category, PmfDebugLevel level, const gchar *, const gchar *, gint,
         GObject *, PmfDebugMessage *message, gpointer data) noexcept {
        if (level == PMF_LEVEL_WARNING &&
            std::string(pmf_debug_category_get_name(category)) == "streamsynchronizer")
          static_cast<std::vector<std::string> *>(data)->emplace_back(
              pmf_debug_message_get(message));
      },
      &logged);
  // Calling the function pointer itself bypasses the checks of a normal push, which could refuse
  // the buffer before the element's code runs.
  EXPECT_EQ(PMF_PAD_CHAINFUNC(sinkpad)(sinkpad, numbered_buffer(1)), PMF_FLOW_ERROR);
  PmfBuffer *buf = nullptr;
  // OK with no buffer is a valid answer from an allocation function: it leaves the caller to
  // allocate an ordinary buffer itself.
  EXPECT_EQ(PMF_PAD_BUFFERALLOCFUNC(sinkpad)(sinkpad, 0, 8, nullptr, &buf), PMF_FLOW_OK);
  EXPECT_EQ(buf, nullptr);
  EXPECT_FALSE(PMF_PAD_EVENTFUNC(sinkpad)(sinkpad, pmf_event_new_eos()));
  // The log function holds the address of the local vector, so it has to go before the vector
  // does; that address is also the key it is removed by.
  pmf_debug_remove_log_function_by_data(&logged);
  pmf_debug_unset_threshold_for_name("streamsynchronizer");
  // One warning each from the chain, allocation and event calls. The caps call comes after the log
  // function is removed, so it does not count here.
  EXPECT_EQ(logged, std::vector<std::string>(3, "Trying to get other pad after releasing"));
  pmf::CapsRef any(kAdopt, PMF_PAD_GETCAPSFUNC(sinkpad)(sinkpad));
  EXPECT_TRUE(pmf_caps_is_any(any.get()));
}

}  // namespace
}  // namespace pmf::playback::test
