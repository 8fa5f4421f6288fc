// decklinksrc as its module registers it, on the fake DeckLink driver: time stamps from frame
// numbers at each mode's rate, the new segment before the first buffer, the drop warning
// with each frame keeping its own number, no-input frames, audio time stamps, the card
// configuration, events it does not handle, and "no card".
#include <gtest/gtest.h>
#include <pmf/pmf.h>

#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/pmf_decklink_fake.h"
#include "tests/support/pmf_test_capture.h"
#include "tests/support/pmf_test_factories.h"
#include "tests/support/pmf_test_messages.h"
#include "tests/support/pmf_test_pads.h"

namespace pmf::decklink::test {
namespace {

// What passed the video pad, in order: "segment" and "buffer N" (the buffer's offset).
struct Trace {
  // Guards items and released, since the probe runs on the source's streaming thread while the
  // test thread reads the trace and releases the held buffer.
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::string> items;
  bool hold_first = false;  // the first buffer waits until released
  bool released = false;

  // Returns TRUE in each case, so the probe records and delays data but drops nothing. Events
  // other than the new segment leave no entry, which keeps the expected lists exact.
  static gboolean probe(PmfPad *, PmfMiniObject *object, Trace *trace) noexcept {
    std::unique_lock guard(trace->lock);
    if (PMF_IS_EVENT(object)) {
      if (PMF_EVENT_TYPE(object) == PMF_EVENT_NEWSEGMENT)
        trace->items.push_back("segment");
    } else {
      trace->items.push_back("buffer " + std::to_string(PMF_BUFFER_OFFSET(object)));
      trace->changed.notify_all();
      // The segment and buffer 0 make two entries, so buffer 0 waits here; buffer 1 makes a third
      // entry and passes. The wait gives up the lock, without which get() and release() would
      // block on the test thread.
      if (trace->hold_first && trace->items.size() <= 2)
        trace->changed.wait(guard, [&] { return trace->released; });
    }
    trace->changed.notify_all();
    return TRUE;
  }
  std::vector<std::string> get() {
    std::lock_guard guard(lock);
    return items;
  }
  void release() {
    std::lock_guard guard(lock);
    released = true;
    changed.notify_all();
  }
};

class DecklinkSrcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pmf::test::pmf_fake_decklink_reset(1, true);
    // With the capture thread off, frames arrive only when a test calls deliver, so their number
    // and moment are fixed.
    pmf::test::pmf_fake_decklink_set_capture_thread(false);
  }
  void TearDown() override {
    // The pointer is null when a test built no pipeline or already dropped it, as the mode loop
    // does. Otherwise the streaming thread has to stop before the pipeline is destroyed, because
    // the probe still uses trace_.
    if (pipeline_)
      pmf_element_set_state(pipeline_->pipeline(), PMF_STATE_NULL);
    pipeline_.reset();
    // Counted after the pipeline is gone, so any driver object the element failed to release shows
    // up in every test of the fixture.
    EXPECT_EQ(pmf::test::pmf_fake_decklink_live_objects(), 0);
  }
  // Builds the pipeline without starting it. With audio, the audio pad gets its own capture sink
  // named "audio", and the description still ends at the video pad. The probe goes on before
  // play() so that it sees the new segment as well as the first buffer.
  void build(const std::string &properties, bool audio = false) {
    pipeline_ = std::make_unique<pmf::test::CapturePipeline>(
        std::string(audio ? "decklinksrc name=src " + properties +
                                " src.audiosrc ! testcapturesink name=audio src.videosrc"
                          : "decklinksrc name=src " + properties + " src.videosrc"));
    PmfPad *pad = pmf_element_get_static_pad(pipeline_->element("src"), "videosrc");
    pmf_pad_add_data_probe(pad, G_CALLBACK(Trace::probe), &trace_);
    pmf_object_unref(pad);
  }
  // Compares against FAILURE only, because a change to PLAYING may also be reported as still in
  // progress.
  bool play() {
    return pmf_element_set_state(pipeline_->pipeline(), PMF_STATE_PLAYING) !=
           PMF_STATE_CHANGE_FAILURE;
  }
  std::size_t buffers() { return pipeline_->buffers().size(); }

  Trace trace_;
  std::unique_ptr<pmf::test::CapturePipeline> pipeline_;
};

TEST(DecklinkModule, RegistersBothElements) {
  pmf::test::expect_factory("decklinksrc", PMF_RANK_NONE, "decklink");
  pmf::test::expect_factory("decklinksink", PMF_RANK_NONE, "decklink");
}

TEST_F(DecklinkSrcTest, TimestampsFromFrameNumbersAtEachModesRate) {
  struct Case {
    const char *mode;
    guint64 fps_n, fps_d;
  } cases[] = {
      {"ntsc", 30000, 1001}, {"pal", 25, 1}, {"720p60", 60, 1}, {"1080p2398", 24000, 1001}};
  for (const Case &c : cases) {
    // No lock is needed here: the previous round's pipeline is already destroyed and the new one
    // is not built yet.
    trace_.items.clear();
    build(std::string("mode=") + c.mode);
    ASSERT_TRUE(play()) << c.mode;
    // Frames go in one at a time, each awaited downstream. The source has one slot for a waiting
    // frame, so three at once could lose one and break the numbering.
    for (guint64 n = 0; n < 3; n++) {
      pmf::test::pmf_fake_decklink_deliver(1, false);
      ASSERT_TRUE(pmf::test::eventually([&] { return buffers() == n + 1; })) << c.mode;
    }
    const auto buffers = pipeline_->buffers();
    for (guint64 n = 0; n < 3; n++) {
      PmfBuffer *b = buffers[n].get();
      // Multiplies before dividing, so rounding does not add up from frame to frame. With
      // PMF_SECOND at 1,000,000,000, ntsc frame 1 starts at 1,000,000,000 × 1001 / 30000 =
      // 33,366,666 and frame 2 at 66,733,333.
      const guint64 ts = n * PMF_SECOND * c.fps_d / c.fps_n;
      EXPECT_EQ(PMF_BUFFER_TIMESTAMP(b), ts) << c.mode << " " << n;
      // The duration is the next frame's start less this one's, so buffers meet without gap or
      // overlap. For ntsc, frame 0 lasts 33,366,666 and frame 1 lasts 33,366,667; a fixed duration
      // would drift from the time stamps.
      EXPECT_EQ(PMF_BUFFER_DURATION(b), (n + 1) * PMF_SECOND * c.fps_d / c.fps_n - ts);
      EXPECT_EQ(PMF_BUFFER_OFFSET(b), n);
      EXPECT_EQ(PMF_BUFFER_FLAG_IS_SET(b, PMF_BUFFER_FLAG_DISCONT), n == 0);
    }
    EXPECT_EQ(trace_.get(),
              (std::vector<std::string>{"segment", "buffer 0", "buffer 1", "buffer 2"}));
    // Stopped and dropped inside the loop, so the next mode begins with a fresh element, frame
    // number 0 and no thread writing to trace_.
    pmf_element_set_state(pipeline_->pipeline(), PMF_STATE_NULL);
    pipeline_.reset();
  }
}

TEST_F(DecklinkSrcTest, DroppedFramesKeepTheirOwnNumbers) {
  // Set before the pipeline exists, because the first buffer could otherwise pass the probe before
  // the hold is in place.
  trace_.hold_first = true;
  build("mode=pal");
  ASSERT_TRUE(play());
  // Frame 0 is held downstream; frame 1 waits in the slot and frame 2 is dropped.
  pmf::test::pmf_fake_decklink_deliver(1, false);
  // Two entries, the segment and buffer 0, show that the streaming thread is now stuck in the
  // probe. Delivering more frames earlier could let frame 1 leave the slot and frame 2 take its
  // place, with no drop.
  ASSERT_TRUE(pmf::test::eventually([&] { return trace_.get().size() == 2; }));
  pmf::test::pmf_fake_decklink_deliver(2, false);
  trace_.release();
  ASSERT_TRUE(pmf::test::eventually([&] { return buffers() == 2; }));
  EXPECT_EQ(trace_.get(), (std::vector<std::string>{"segment", "buffer 0", "buffer 1"}));
  // Frame 1 at 25 frames a second starts at 1/25 s, 40 ms.
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(pipeline_->buffers()[1].get()), PMF_SECOND / 25);
  bool warned = false;
  // Empties the bus, since state changes and other messages may lie before the warning. Each
  // popped message belongs to the test and is released whatever its type.
  while (PmfMessage *message = pmf_bus_pop(pipeline_->bus())) {
    if (PMF_MESSAGE_TYPE(message) == PMF_MESSAGE_WARNING) {
      GError *error = nullptr;
      pmf_message_parse_warning(message, &error, nullptr);
      EXPECT_STREQ(error->message, "Dropped 1 frame(s), for a total of 1 frame(s)");
      warned = true;
      g_error_free(error);
    }
    pmf_message_unref(message);
  }
  EXPECT_TRUE(warned);
}

TEST_F(DecklinkSrcTest, NoInputFramesAreNotCounted) {
  build("mode=pal");
  ASSERT_TRUE(play());
  // The second argument marks frames without an input signal. Two of them come first, so a source
  // that counted them would stamp the real frame with 2/25 s, not 0.
  pmf::test::pmf_fake_decklink_deliver(2, true);
  pmf::test::pmf_fake_decklink_deliver(1, false);
  ASSERT_TRUE(pmf::test::eventually([&] { return buffers() == 1; }));
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(pipeline_->buffers()[0].get()), 0u);
  // Two bytes a pixel: 720 × 576 × 2 = 829,440 bytes.
  EXPECT_EQ(PMF_BUFFER_SIZE(pipeline_->buffers()[0].get()), 720u * 576 * 2);
}

TEST_F(DecklinkSrcTest, AudioTimestampsFromSampleCounts) {
  build("mode=ntsc", true);
  ASSERT_TRUE(play());
  PmfElement *audio = pipeline_->element("audio");
  // Each packet is awaited before the next frame is delivered, so that no frame is dropped and the
  // sample count stays unbroken.
  for (int n = 0; n < 2; n++) {
    pmf::test::pmf_fake_decklink_deliver(1, false);
    ASSERT_TRUE(pmf::test::eventually(
        [&] { return pmf::test::test_capture_sink_buffers(audio).size() == std::size_t(n + 1); }));
  }
  const auto buffers = pmf::test::test_capture_sink_buffers(audio);
  // 48000 × 1001 / 30000 = 1601 sample frames a packet, 4 bytes each.
  EXPECT_EQ(PMF_BUFFER_SIZE(buffers[0].get()), 1601u * 4);
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(buffers[0].get()), 0u);
  // Time follows the samples sent, not the video frame: 1601 / 48000 s is about 33.354 ms, while
  // ntsc frame 1 starts at about 33.367 ms, because the packet holds 1601 whole samples of the
  // exact 1601.6.
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(buffers[1].get()), 1601u * PMF_SECOND / 48000);
  EXPECT_EQ(PMF_BUFFER_DURATION(buffers[0].get()), 1601u * PMF_SECOND / 48000);
  PmfCaps *caps = PMF_BUFFER_CAPS(buffers[0].get());
  ASSERT_NE(caps, nullptr);
  gchar *text = pmf_caps_to_string(caps);
  EXPECT_STREQ(text,
               "audio/x-raw-int, endianness=(int)1234, signed=(boolean)true, "
               "depth=(int)16, width=(int)16, channels=(int)2, rate=(int)48000");
  g_free(text);
}

TEST_F(DecklinkSrcTest, CaptureThreadAndConfiguration) {
  // Here the fake delivers frames by itself, so the test only waits for at least five and makes no
  // claim about the exact number.
  pmf::test::pmf_fake_decklink_set_capture_thread(true);
  build("mode=720p60 connection=composite audio-input=aes");
  ASSERT_TRUE(play());
  ASSERT_TRUE(pmf::test::eventually([&] { return buffers() >= 5; }));
  // The whole list is compared, so an additional setting, a missing one or another order fails.
  EXPECT_EQ(pmf::test::pmf_fake_decklink_settings(),
            (std::vector<std::string>{"vicn=16", "avif=1", "aicn=" + std::to_string(0x61657320)}));
  // Events the element does not handle are refused.
  EXPECT_FALSE(pmf_element_send_event(
      pipeline_->element("src"), pmf_event_new_seek(1.0, PMF_FORMAT_TIME, PMF_SEEK_FLAG_FLUSH,
                                                    PMF_SEEK_TYPE_SET, 0, PMF_SEEK_TYPE_NONE, 0)));
}

TEST_F(DecklinkSrcTest, ClipFramesArriveWhole) {
  std::ifstream file(PMF_DECKLINK_CLIP, std::ios::binary);
  const std::vector<guint8> clip((std::istreambuf_iterator<char>(file)),
                                 std::istreambuf_iterator<char>());
  const std::size_t size = 720 * 576 * 2;
  // The clip must be exactly three frames, 2,488,320 bytes. A file that cannot be opened gives an
  // empty vector and stops here, before any comparison reads past its end.
  ASSERT_EQ(clip.size(), 3 * size);
  pmf::test::pmf_fake_decklink_set_clip(clip.data(), clip.size());
  build("mode=pal");
  ASSERT_TRUE(play());
  for (std::size_t n = 0; n < 2; n++) {
    pmf::test::pmf_fake_decklink_deliver(1, false);
    ASSERT_TRUE(pmf::test::eventually([&] { return buffers() == n + 1; }));
  }
  for (std::size_t n = 0; n < 2; n++) {
    PmfBuffer *b = pipeline_->buffers()[n].get();
    ASSERT_EQ(PMF_BUFFER_SIZE(b), size);
    // Frame n is compared with the clip from byte n × 829,440, so a repeated, shifted or cut frame
    // differs.
    EXPECT_EQ(memcmp(PMF_BUFFER_DATA(b), clip.data() + n * size, size), 0) << n;
  }
  // The bytes belong to a local vector, so the clip is withdrawn before that vector is destroyed.
  pmf::test::pmf_fake_decklink_set_clip(nullptr, 0);
}

TEST_F(DecklinkSrcTest, SubdeviceWithoutCardFailsNamingIt) {
  PmfElement *src = pmf_element_factory_make("decklinksrc", nullptr);
  // Takes ownership of the floating reference, as no pipeline holds this element; the unref at the
  // end gives it up.
  pmf_object_ref_sink(src);
  // Subdevices count from 0 and the fake was reset with one card, so number 1 is the first that
  // does not exist.
  g_object_set(src, "subdevice", 1, nullptr);
  const pmf::test::StateOutcome outcome = pmf::test::set_state_and_back(src, PMF_STATE_READY);
  EXPECT_EQ(outcome.result, PMF_STATE_CHANGE_FAILURE);
  EXPECT_EQ(outcome.domain, PMF_RESOURCE_ERROR);
  EXPECT_EQ(outcome.code, PMF_RESOURCE_ERROR_OPEN_READ);
  EXPECT_EQ(outcome.message, "No DeckLink card 1 was found.");
  pmf_object_unref(src);
}

}  // namespace
}  // namespace pmf::decklink::test
