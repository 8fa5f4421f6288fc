// The DVD audio gap filler between test pads: the 200 ms threshold of update segments, still
// frames, real audio, flushes and a refused silence buffer.
#include "plugins-teskor/ext/korreldvd/krlaudiomunge.h"
#include <gtest/gtest.h>
#include <pmf/video/video.h>

#include <string>
#include <vector>

#include "tests/support/pmf_test_pads.h"

namespace pmf::korreldvd::test {
namespace {

using pmf::test::PadRef;

// Drives a munge element by hand between two pads and compares, in order, what comes out. The
// tests push segments, still-frame events, flushes and buffers into in_; the callbacks on out_
// turn each arrival into a string in got_, so comparing the whole vector also checks on which side
// of an event the silence lands. result_ is the flow that out_ answers to a buffer, which lets a
// test refuse the silence. SetUp has to activate and link the pads and set the element to PLAYING
// before a test pushes.
class AudioMungeTest : public ::testing::Test {
 public:
  void SetUp() override {
    munge_ = PMF_ELEMENT(pmf_object_ref_sink(g_object_new(KRL_TYPE_AUDIO_MUNGE, nullptr)));
    in_ = pmf::test::make_pad("in", PMF_PAD_SRC);
    out_ = pmf::test::make_pad("out", PMF_PAD_SINK);
    // The callbacks are plain C function pointers, so their lambdas cannot capture; they find the
    // fixture through this pointer.
    pmf_pad_set_element_private(out_.get(), this);
    pmf_pad_set_chain_function(out_.get(), [](PmfPad *p, PmfBuffer *b) -> PmfFlowReturn {
      auto *self = static_cast<AudioMungeTest *>(pmf_pad_get_element_private(p));
      std::string item = "buffer " + std::to_string(PMF_BUFFER_SIZE(b));
      // 76800 bytes is 200 ms of the caps checked below: 48000 / 5 = 9600 frames, times 2
      // channels, times 4 bytes. The 64-byte buffers from audio() skip these checks.
      if (PMF_BUFFER_SIZE(b) == 76800) {
        item += " @" + std::to_string(PMF_BUFFER_TIMESTAMP(b) / PMF_MSECOND) + "ms";
        EXPECT_EQ(PMF_BUFFER_DURATION(b), 200 * PMF_MSECOND);
        EXPECT_TRUE(PMF_BUFFER_FLAG_IS_SET(b, PMF_BUFFER_FLAG_DISCONT));
        gchar *caps = pmf_caps_to_string(PMF_BUFFER_CAPS(b));
        EXPECT_STREQ(caps,
                     "audio/x-raw-float, endianness=(int)1234, width=(int)32, "
                     "channels=(int)2, rate=(int)48000");
        g_free(caps);
      }
      // Recorded before result_ is returned, so a refused buffer still shows up in got_.
      self->got_.push_back(item);
      pmf_buffer_unref(b);
      return self->result_;
    });
    pmf_pad_set_event_function(out_.get(), [](PmfPad *p, PmfEvent *e) -> gboolean {
      auto *self = static_cast<AudioMungeTest *>(pmf_pad_get_element_private(p));
      std::string item = PMF_EVENT_TYPE_NAME(e);
      if (PMF_EVENT_TYPE(e) == PMF_EVENT_NEWSEGMENT) {
        gboolean update;
        pmf_event_parse_new_segment(e, &update, nullptr, nullptr, nullptr, nullptr, nullptr);
        if (update)
          item += " update";
      }
      self->got_.push_back(item);
      pmf_event_unref(e);
      return TRUE;
    });
    pmf_pad_set_active(in_.get(), TRUE);
    pmf_pad_set_active(out_.get(), TRUE);
    PmfPad *sink = pmf_element_get_static_pad(munge_, "sink");
    PmfPad *src = pmf_element_get_static_pad(munge_, "src");
    EXPECT_EQ(pmf_pad_link(in_.get(), sink), PMF_PAD_LINK_OK);
    EXPECT_EQ(pmf_pad_link(src, out_.get()), PMF_PAD_LINK_OK);
    pmf_object_unref(sink);
    pmf_object_unref(src);
    EXPECT_NE(pmf_element_set_state(munge_, PMF_STATE_PLAYING), PMF_STATE_CHANGE_FAILURE);
  }
  void TearDown() override {
    pmf_element_set_state(munge_, PMF_STATE_NULL);
    pmf_object_unref(munge_);
  }

  bool segment(bool update, gint64 start) {
    return pmf_pad_push_event(in_.get(), pmf_event_new_new_segment_full(
                                             update, 1.0, 1.0, PMF_FORMAT_TIME, start, -1, start));
  }
  bool still(bool on) { return pmf_pad_push_event(in_.get(), pmf_video_event_new_still_frame(on)); }
  PmfFlowReturn audio() { return pmf_pad_push(in_.get(), pmf_buffer_new_and_alloc(64)); }

  PmfElement *munge_ = nullptr;
  PadRef in_, out_;
  std::vector<std::string> got_;
  PmfFlowReturn result_ = PMF_FLOW_OK;
};

// 150 ms stays under the threshold and passes alone. At 200 ms one silence buffer, stamped 200 ms,
// goes out ahead of the update that triggered it, and the update to 400 ms adds no second one.
TEST_F(AudioMungeTest, UpdatesFillOnceTheAccumulatedTimeReaches200ms) {
  const gint64 ms = gint64(PMF_MSECOND);
  EXPECT_TRUE(segment(false, 0));
  EXPECT_TRUE(segment(true, 150 * ms));
  EXPECT_TRUE(segment(true, 200 * ms));
  EXPECT_TRUE(segment(true, 400 * ms));
  EXPECT_EQ(got_,
            (std::vector<std::string>{"newsegment", "newsegment update", "buffer 76800 @200ms",
                                      "newsegment update", "newsegment update"}));
  // A flush starts over.
  got_.clear();
  EXPECT_TRUE(pmf_pad_push_event(in_.get(), pmf_event_new_flush_start()));
  EXPECT_TRUE(pmf_pad_push_event(in_.get(), pmf_event_new_flush_stop()));
  EXPECT_TRUE(segment(false, 0));
  // 300 ms in one step still gives a single 200 ms buffer, stamped with the new start.
  EXPECT_TRUE(segment(true, 300 * ms));
  EXPECT_EQ(got_, (std::vector<std::string>{"flush-start", "flush-stop", "newsegment",
                                            "buffer 76800 @300ms", "newsegment update"}));
}

// Here the segment is not an update, and the silence follows it instead of preceding it.
TEST_F(AudioMungeTest, StillFrameFillsOnAnySegment) {
  EXPECT_TRUE(still(true));
  EXPECT_TRUE(segment(false, 5 * gint64(PMF_SECOND)));
  EXPECT_EQ(got_,
            (std::vector<std::string>{"custom-downstream", "newsegment", "buffer 76800 @5000ms"}));
}

// After the 64-byte buffer, neither the still frame nor an update to 1 s, five times the
// threshold, brings out silence.
TEST_F(AudioMungeTest, RealAudioStopsTheFill) {
  EXPECT_TRUE(segment(false, 0));
  EXPECT_EQ(audio(), PMF_FLOW_OK);
  EXPECT_TRUE(still(true));
  EXPECT_TRUE(segment(true, gint64(PMF_SECOND)));
  EXPECT_EQ(got_, (std::vector<std::string>{"newsegment", "buffer 64", "custom-downstream",
                                            "newsegment update"}));
}

// The second segment repeats the fill because the first got WRONG_STATE; the third brings none,
// since the second was accepted. The event pushes return TRUE even when the silence is refused.
TEST_F(AudioMungeTest, RefusedSilenceIsTriedAgain) {
  result_ = PMF_FLOW_WRONG_STATE;
  EXPECT_TRUE(still(true));
  EXPECT_TRUE(segment(false, 0));
  result_ = PMF_FLOW_OK;
  EXPECT_TRUE(segment(false, 0));
  EXPECT_TRUE(segment(false, 0));
  EXPECT_EQ(got_, (std::vector<std::string>{"custom-downstream", "newsegment", "buffer 76800 @0ms",
                                            "newsegment", "buffer 76800 @0ms", "newsegment"}));
}

TEST_F(AudioMungeTest, NonTimeSegmentsAreRefused) {
  EXPECT_FALSE(pmf_pad_push_event(
      in_.get(), pmf_event_new_new_segment_full(FALSE, 1.0, 1.0, PMF_FORMAT_BYTES, 0, -1, 0)));
  EXPECT_TRUE(got_.empty());
}

}  // namespace
}  // namespace pmf::korreldvd::test
