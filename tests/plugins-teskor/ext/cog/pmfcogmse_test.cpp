// "cogmse" as the module registers it, fed by two test pads: identical and differing streams,
// the values before any frame, the reference stream's events kept back, a short reference
// buffer, and a flush or a shutdown while one side waits for the other.
#include <pmf/cxx/ref.h>
#include <pmf/video/video.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>

#include "tests/support/pmf_test_pads.h"
#include "tests/support/pmf_test_threads.h"

namespace pmf::cog::test {
namespace {

using pmf::test::make_pad;
using pmf::test::PadRef;

// These sizes must agree with the caps string below. A whole I420 frame is 128 bytes of luma and
// two chroma planes of 32, 192 bytes in all.
constexpr int kW = 16, kH = 8;
const char kCaps[] =
    "video/x-raw-yuv, format=(fourcc)I420, width=(int)16, height=(int)8, framerate=(fraction)1/1";

// Pad functions are plain function pointers without user data, so they record into one global. The
// lock is needed because they run in whichever thread pushes, and some tests push from a second
// one.
struct Collected {
  std::mutex lock;
  int buffers = 0;
  std::vector<PmfEventType> events;
};
Collected collected;

// The chain function owns the buffer it receives and so has to release it; collect_event() does
// the same with its event.
PmfFlowReturn collect_chain(PmfPad *, PmfBuffer *buffer) noexcept {
  std::lock_guard guard(collected.lock);
  collected.buffers++;
  pmf_buffer_unref(buffer);
  return PMF_FLOW_OK;
}

gboolean collect_event(PmfPad *, PmfEvent *event) noexcept {
  std::lock_guard guard(collected.lock);
  collected.events.push_back(PMF_EVENT_TYPE(event));
  pmf_event_unref(event);
  return TRUE;
}

// The element with test pads on its three pads, in PLAYING.
class MseHarness {
 public:
  MseHarness()
      : element_(pmf_element_factory_make("cogmse", nullptr)),
        ref_(make_pad("ref", PMF_PAD_SRC)),
        test_(make_pad("test", PMF_PAD_SRC)),
        out_(make_pad("out", PMF_PAD_SINK)) {
    // The record is shared by all tests, so each harness clears it before anything is linked; two
    // harnesses alive at once would mix their counts.
    collected.buffers = 0;
    collected.events.clear();
    EXPECT_NE(element_, nullptr);
    pmf_pad_set_chain_function(out_.get(), collect_chain);
    pmf_pad_set_event_function(out_.get(), collect_event);
    link(ref_.get(), "sink_ref");
    link(test_.get(), "sink_test");
    ObjectRef<PmfPad> src(kAdopt, pmf_element_get_static_pad(element_, "src"));
    EXPECT_EQ(pmf_pad_link_full(src.get(), out_.get(), PMF_PAD_LINK_CHECK_NOTHING),
              PMF_PAD_LINK_OK);
    // An inactive pad refuses data, so all three are activated before the element goes to PLAYING
    // and the tests push.
    for (PmfPad *pad : {ref_.get(), test_.get(), out_.get()})
      pmf_pad_set_active(pad, TRUE);
    EXPECT_NE(pmf_element_set_state(element_, PMF_STATE_PLAYING), PMF_STATE_CHANGE_FAILURE);
    CapsRef caps(kAdopt, pmf_caps_from_string(kCaps));
    // Only the test pad gets caps here; the reference side gets them from the buffers, to which
    // frame() attaches them.
    pmf_pad_set_caps(test_.get(), caps.get());
  }
  ~MseHarness() {
    // The element stops first, while its peer pads are still active. Its reference goes last,
    // after the pads are deactivated.
    pmf_element_set_state(element_, PMF_STATE_NULL);
    for (PmfPad *pad : {ref_.get(), test_.get(), out_.get()})
      pmf_pad_set_active(pad, FALSE);
    g_object_unref(element_);
  }

  PmfElement *element() const { return element_; }
  PmfPad *ref() const { return ref_.get(); }
  PmfPad *test() const { return test_.get(); }

  // A frame of luma |y| (chroma 128), |size| bytes (0: the whole picture).
  static PmfBuffer *frame(int y, int size = 0) {
    const int full = pmf_video_format_get_size(PMF_VIDEO_FORMAT_I420, kW, kH);
    const int chroma = pmf_video_format_get_component_offset(PMF_VIDEO_FORMAT_I420, 1, kW, kH);
    PmfBuffer *buffer = pmf_buffer_new_and_alloc(size ? size : full);
    std::memset(PMF_BUFFER_DATA(buffer), 128, PMF_BUFFER_SIZE(buffer));
    // Overwrites the luma part of the 128 fill. MIN keeps a short buffer within bounds: with size
    // 20 only 20 bytes are written, not 128.
    std::memset(PMF_BUFFER_DATA(buffer), y, MIN(chroma, static_cast<int>(PMF_BUFFER_SIZE(buffer))));
    CapsRef caps(kAdopt, pmf_caps_from_string(kCaps));
    pmf_buffer_set_caps(buffer, caps.get());
    return buffer;
  }

  double property(const char *name) const {
    // Starts at 0 so that a property that could not be read fails the NaN and infinity checks.
    double value = 0;
    g_object_get(element_, name, &value, NULL);
    return value;
  }

 private:
  // The pad returned by the element carries a reference, which is dropped on return; the link
  // itself is made without the usual checks.
  void link(PmfPad *pad, const char *name) {
    ObjectRef<PmfPad> sink(kAdopt, pmf_element_get_static_pad(element_, name));
    EXPECT_EQ(pmf_pad_link_full(pad, sink.get(), PMF_PAD_LINK_CHECK_NOTHING), PMF_PAD_LINK_OK);
  }

  // Owned by the harness through a plain pointer and released in the destructor.
  PmfElement *element_;
  PadRef ref_, test_, out_;
};

// The peak is already squared: 47961 is 219 * 219, the span of studio-range luma from 16 to 235.
double to_db(double peak, double mse) {
  return 10 * std::log10(peak / mse);
}

TEST(CogMse, IdenticalStreamsReadInfinityAndDifferencesTheirPsnr) {
  MseHarness h;
  EXPECT_TRUE(std::isnan(h.property("luma-psnr")));
  EXPECT_TRUE(std::isnan(h.property("chroma-psnr")));
  for (int k = 0; k < 3; k++) {
    // The reference frame goes first: a test frame without one would wait, and this single thread
    // could never deliver it.
    ASSERT_EQ(pmf_pad_push(h.ref(), MseHarness::frame(100)), PMF_FLOW_OK);
    ASSERT_EQ(pmf_pad_push(h.test(), MseHarness::frame(100)), PMF_FLOW_OK);
  }
  EXPECT_EQ(collected.buffers, 3);
  EXPECT_TRUE(std::isinf(h.property("luma-psnr")));
  EXPECT_TRUE(std::isinf(h.property("chroma-psnr")));
}

TEST(CogMse, KnownMseGivesItsDecibels) {
  MseHarness h;
  ASSERT_EQ(pmf_pad_push(h.ref(), MseHarness::frame(100)), PMF_FLOW_OK);
  ASSERT_EQ(pmf_pad_push(h.test(), MseHarness::frame(107)), PMF_FLOW_OK);
  ASSERT_EQ(pmf_pad_push(h.ref(), MseHarness::frame(100)), PMF_FLOW_OK);
  ASSERT_EQ(pmf_pad_push(h.test(), MseHarness::frame(103)), PMF_FLOW_OK);
  // Luma MSE 49 and 9: their mean 29.
  EXPECT_NEAR(h.property("luma-psnr"), to_db(47961, 29), 1e-9);
  EXPECT_TRUE(std::isinf(h.property("chroma-psnr")));
}

TEST(CogMse, OnlyTheTestStreamsEventsGoOn) {
  MseHarness h;
  pmf_pad_push_event(h.ref(), pmf_event_new_eos());
  EXPECT_TRUE(collected.events.empty());
  // The collected list then holds exactly one EOS, the one from the test stream.
  pmf_pad_push_event(h.test(), pmf_event_new_eos());
  ASSERT_EQ(collected.events.size(), 1u);
  EXPECT_EQ(collected.events[0], PMF_EVENT_EOS);
}

TEST(CogMse, ShortReferenceBufferIsAnError) {
  MseHarness h;
  PmfBus *bus = pmf_bus_new();
  pmf_element_set_bus(h.element(), bus);
  // A reference buffer of 20 bytes instead of 192 is accepted here; the error only shows when the
  // test frame is compared with it, and nothing is sent on.
  ASSERT_EQ(pmf_pad_push(h.ref(), MseHarness::frame(100, 20)), PMF_FLOW_OK);
  EXPECT_EQ(pmf_pad_push(h.test(), MseHarness::frame(100)), PMF_FLOW_ERROR);
  EXPECT_EQ(collected.buffers, 0);
  pmf_element_set_bus(h.element(), nullptr);
  pmf_object_unref(bus);
}

TEST(CogMse, FlushReleasesAWaitingTestStream) {
  MseHarness h;
  // The value -100 marks a push that has not returned yet.
  std::atomic<int> result{-100};
  std::atomic<pid_t> waiter_tid{0};
  std::thread waiter([&] {
    waiter_tid = pmf::test::current_thread_id();
    result = pmf_pad_push(h.test(), MseHarness::frame(100));
  });
  // Flushing before the thread really sleeps in its push would not exercise the wake-up, so the
  // test first waits until it is blocked.
  EXPECT_TRUE(pmf::test::wait_until_blocked(waiter_tid));
  EXPECT_EQ(result.load(), -100);
  pmf_pad_push_event(h.test(), pmf_event_new_flush_start());
  waiter.join();
  EXPECT_EQ(result.load(), PMF_FLOW_WRONG_STATE);
  pmf_pad_push_event(h.test(), pmf_event_new_flush_stop());
  // After the flush stop a normal pair passes again, which shows that the flushing state was
  // cleared.
  ASSERT_EQ(pmf_pad_push(h.ref(), MseHarness::frame(100)), PMF_FLOW_OK);
  EXPECT_EQ(pmf_pad_push(h.test(), MseHarness::frame(100)), PMF_FLOW_OK);
}

TEST(CogMse, ShutdownReleasesAWaitingReferenceStream) {
  auto h = std::make_unique<MseHarness>();
  // The first reference frame returns at once and stays pending; the second has to wait until a
  // test frame uses it up.
  ASSERT_EQ(pmf_pad_push(h->ref(), MseHarness::frame(100)), PMF_FLOW_OK);
  std::atomic<int> result{-100};
  PmfPad *ref = h->ref();
  std::atomic<pid_t> waiter_tid{0};
  std::thread waiter([&] {
    waiter_tid = pmf::test::current_thread_id();
    result = pmf_pad_push(ref, MseHarness::frame(100));
  });
  EXPECT_TRUE(pmf::test::wait_until_blocked(waiter_tid));
  EXPECT_EQ(result.load(), -100);
  pmf_element_set_state(h->element(), PMF_STATE_READY);
  // The thread is joined before the harness is destroyed, because its push still uses the
  // harness's reference pad.
  waiter.join();
  EXPECT_EQ(result.load(), PMF_FLOW_WRONG_STATE);
  h.reset();
}

}  // namespace
}  // namespace pmf::cog::test
