// The application's sink: buffers pulled by function and action signal, the preroll buffer, the
// signals it emits, its bounded queue blocking or dropping, its caps, and pulls released when
// the sink stops.

#include <pmf/app/pmfappsink.h>

#include "tests/support/pmf_test_launch.h"

#include <gtest/gtest.h>
#include <pmf/cxx/ref.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using pmf::MiniObjectRef;
using pmf::test::LaunchPipeline;

// The cast adds no reference; the pipeline in `run` keeps the sink alive, so the result must not
// be unreffed.
PmfAppSink *app_sink(const LaunchPipeline &run) {
  return PMF_APP_SINK(run.sink());
}

// Pulls until the sink gives no more; the buffers' offsets.
std::vector<guint64> pull_offsets(PmfAppSink *sink) {
  std::vector<guint64> offsets;
  // Each pull hands over a reference, which `kAdopt` takes without adding another, so a buffer is
  // released at the end of its turn. A null pull makes the reference false and ends the loop, and
  // it comes only at the end of the stream or from a stopped sink; on a running sink with an empty
  // queue the call blocks.
  while (MiniObjectRef<PmfBuffer> buffer{pmf::kAdopt, pmf_app_sink_pull_buffer(sink)})
    offsets.push_back(PMF_BUFFER_OFFSET(buffer.get()));
  return offsets;
}

TEST(AppSink, PullsEveryBufferInOrderThenEndOfStream) {
  LaunchPipeline run(
      "videotestsrc num-buffers=6 ! video/x-raw-yuv,width=32,height=24 ! "
      "appsink name=sink sync=false");
  EXPECT_TRUE(pmf_app_sink_is_eos(app_sink(run))) << "a sink not running gives nothing";
  // The state change is still under way when this returns. No wait is needed, as the first pull
  // blocks until a buffer arrives.
  ASSERT_EQ(pmf_element_set_state(run.pipeline(), PMF_STATE_PLAYING), PMF_STATE_CHANGE_ASYNC);
  EXPECT_EQ(pull_offsets(app_sink(run)), (std::vector<guint64>{0, 1, 2, 3, 4, 5}));
  EXPECT_TRUE(pmf_app_sink_is_eos(app_sink(run)));
}

TEST(AppSink, ActionSignalsGiveThePrerollAndTheQueuedBuffers) {
  LaunchPipeline run(
      "videotestsrc num-buffers=3 ! video/x-raw-yuv,width=32,height=24 ! "
      "appsink name=sink");
  ASSERT_TRUE(run.preroll());
  PmfBuffer *preroll = nullptr;
  g_signal_emit_by_name(run.sink(), "pull-preroll", &preroll);
  ASSERT_NE(preroll, nullptr);
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(preroll), 0u);
  // Planar 4:2:0 video takes one and a half bytes a pixel: 32 * 24 = 768 pixels give 1152 bytes.
  EXPECT_EQ(PMF_BUFFER_SIZE(preroll), 32u * 24 * 3 / 2);
  // The signal's return value carries a reference that belongs to the caller. Pulling the preroll
  // buffer does not take it out of the queue, which is why timestamp 0 turns up again in the list
  // below.
  pmf_buffer_unref(preroll);

  ASSERT_NE(pmf_element_set_state(run.pipeline(), PMF_STATE_PLAYING), PMF_STATE_CHANGE_FAILURE);
  std::vector<PmfClockTime> times;
  while (true) {
    // Cleared on each turn, so that a null result of the emission is what ends the loop.
    PmfBuffer *buffer = nullptr;
    g_signal_emit_by_name(run.sink(), "pull-buffer", &buffer);
    if (!buffer)
      break;
    times.push_back(PMF_BUFFER_TIMESTAMP(buffer));
    pmf_buffer_unref(buffer);
  }
  // videotestsrc's 30 frames a second, rendered in step with the clock.
  EXPECT_EQ(times, (std::vector<PmfClockTime>{0, 33333333, 66666666}));
}

// The counters are atomic because the handlers run in the pipeline's streaming thread while the
// test reads them from its own.
struct SignalCounts {
  std::atomic<int> preroll{0};
  std::atomic<int> buffer{0};
  std::atomic<int> eos{0};
  static void on_preroll(PmfElement *, gpointer self) noexcept {
    ++static_cast<SignalCounts *>(self)->preroll;
  }
  static void on_buffer(PmfElement *sink, gpointer self) noexcept {
    ++static_cast<SignalCounts *>(self)->buffer;
    // Taking the buffer from the handler keeps the queue empty.
    pmf_buffer_unref(pmf_app_sink_pull_buffer(PMF_APP_SINK(sink)));
  }
  static void on_eos(PmfElement *, gpointer self) noexcept {
    ++static_cast<SignalCounts *>(self)->eos;
  }
};

TEST(AppSink, EmitsSignalsOnlyWhenAsked) {
  for (const bool emit : {false, true}) {
    SCOPED_TRACE(emit ? "emit-signals on" : "emit-signals off");
    // Room for 8 buffers is more than the 4 produced. With the signals off nobody pulls, and a
    // smaller queue could fill up and keep the stream from reaching its end.
    LaunchPipeline run("audiotestsrc num-buffers=4 ! appsink name=sink sync=false max-buffers=8");
    g_object_set(run.sink(), "emit-signals", emit, nullptr);
    SignalCounts counts;
    g_signal_connect(run.sink(), "new-preroll", G_CALLBACK(SignalCounts::on_preroll), &counts);
    g_signal_connect(run.sink(), "new-buffer", G_CALLBACK(SignalCounts::on_buffer), &counts);
    g_signal_connect(run.sink(), "eos", G_CALLBACK(SignalCounts::on_eos), &counts);
    EXPECT_EQ(run.play_to_end(), "");
    EXPECT_EQ(counts.preroll.load(), emit ? 1 : 0);
    // One emission for each of the 4 buffers, the prerolled one included: it counts under both
    // "new-preroll" and "new-buffer".
    EXPECT_EQ(counts.buffer.load(), emit ? 4 : 0);
    EXPECT_EQ(counts.eos.load(), emit ? 1 : 0);
  }
}

TEST(AppSink, FullQueueDropsTheOldestBuffersWhenAskedElseWaitsForThePull) {
  {
    LaunchPipeline run(
        "videotestsrc num-buffers=8 ! video/x-raw-yuv,width=16,height=16 ! "
        "appsink name=sink sync=false max-buffers=2 drop=true");
    // Nobody pulls while the stream plays: only the last two buffers are left.
    EXPECT_EQ(run.play_to_end(), "");
    // Buffers queued before the end of the stream can still be pulled after it; the null that
    // stops the loop comes once the queue is empty.
    EXPECT_EQ(pull_offsets(app_sink(run)), (std::vector<guint64>{6, 7}));
  }
  {
    LaunchPipeline run(
        "videotestsrc num-buffers=8 ! video/x-raw-yuv,width=16,height=16 ! "
        "appsink name=sink sync=false max-buffers=2");
    ASSERT_EQ(pmf_element_set_state(run.pipeline(), PMF_STATE_PLAYING), PMF_STATE_CHANGE_ASYNC);
    // The streaming thread waits for each pull: nothing is lost however slowly we take them.
    g_usleep(50 * 1000);
    // With 2 buffers queued and the next one waiting for room, the end of the stream cannot have
    // reached the sink.
    EXPECT_FALSE(pmf_app_sink_is_eos(app_sink(run)));
    EXPECT_EQ(pull_offsets(app_sink(run)), (std::vector<guint64>{0, 1, 2, 3, 4, 5, 6, 7}));
  }
}

TEST(AppSink, CapsPropertyChoosesTheFormatUpstreamNegotiates) {
  LaunchPipeline run(
      "audiotestsrc num-buffers=1 ! audioconvert ! appsink name=sink "
      "caps=\"audio/x-raw-float, width=(int)32, channels=(int)2\"");
  ASSERT_TRUE(run.preroll());
  MiniObjectRef<PmfBuffer> buffer(pmf::kAdopt, pmf_app_sink_pull_preroll(app_sink(run)));
  ASSERT_TRUE(buffer);
  // The structure belongs to the caps, which the buffer holds, so `s` is valid only as long as
  // `buffer` is.
  const PmfStructure *s = pmf_caps_get_structure(PMF_BUFFER_CAPS(buffer.get()), 0);
  EXPECT_STREQ(pmf_structure_get_name(s), "audio/x-raw-float");
  gint channels = 0;
  EXPECT_TRUE(pmf_structure_get_int(s, "channels", &channels));
  EXPECT_EQ(channels, 2);
}

TEST(AppSink, StoppingReleasesAWaitingPull) {
  LaunchPipeline run("appsrc ! appsink name=sink");
  pmf_element_set_state(run.pipeline(), PMF_STATE_PLAYING);
  std::atomic<bool> returned{false};
  // A marker that is never dereferenced. Starting from null would let the last check pass even if
  // the pull had stored nothing.
  PmfBuffer *pulled = reinterpret_cast<PmfBuffer *>(1);
  std::thread puller([&] {
    pulled = pmf_app_sink_pull_buffer(app_sink(run));
    returned = true;
  });
  g_usleep(50 * 1000);
  EXPECT_FALSE(returned.load()) << "no data yet: the pull waits";
  // The stop has to come before the join: nothing feeds the "appsrc", so the puller would
  // otherwise wait forever and the join with it. `pulled` is a plain pointer, read only after the
  // join.
  pmf_element_set_state(run.pipeline(), PMF_STATE_NULL);
  puller.join();
  EXPECT_EQ(pulled, nullptr);
  EXPECT_TRUE(pmf_app_sink_is_eos(app_sink(run)));
}

}  // namespace
