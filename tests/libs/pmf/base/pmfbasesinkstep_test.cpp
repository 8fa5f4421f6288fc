// Frame stepping in the base sink: refused unless prerolled in PAUSED, buffers skipped by count
// and by time with step-done telling what was skipped, and a step cut short by the end of the
// stream.

#include "tests/support/pmf_test_bound.h"
#include "tests/support/pmf_test_launch.h"

#include <gtest/gtest.h>
#include <pmf/cxx/ref.h>

namespace {

using pmf::test::LaunchPipeline;

// Holds what wait_step_done reads out of the message. A failed wait leaves it as it was; a
// successful one overwrites all four fields, so a test can use one instance for several steps.
struct StepDone {
  PmfFormat format = PMF_FORMAT_UNDEFINED;
  guint64 amount = 0;
  guint64 duration = 0;
  gboolean eos = FALSE;
};

// Waits for the step-done message of the bus.
bool wait_step_done(PmfBus *bus, StepDone *done) {
  // Errors pass the filter too, so a pipeline that breaks ends the wait at once instead of using
  // up the whole bound. A timeout gives a null message; that and an error both return false.
  pmf::MiniObjectRef<PmfMessage> message(
      pmf::kAdopt, pmf_bus_timed_pop_filtered(
                       bus, pmf::test::bound(10 * PMF_SECOND),
                       static_cast<PmfMessageType>(PMF_MESSAGE_STEP_DONE | PMF_MESSAGE_ERROR)));
  if (!message || PMF_MESSAGE_TYPE(message.get()) != PMF_MESSAGE_STEP_DONE)
    return false;
  gdouble rate;
  gboolean flush, intermediate;
  pmf_message_parse_step_done(message.get(), &done->format, &done->amount, &rate, &flush,
                              &intermediate, &done->duration, &done->eos);
  return true;
}

PmfClockTime last_buffer_time(PmfElement *sink) {
  PmfBuffer *buffer = nullptr;
  // The property read hands over a reference, which is released only after the timestamp has been
  // read. Without a buffer the result is PMF_CLOCK_TIME_NONE, which matches no time the tests
  // expect.
  g_object_get(sink, "last-buffer", &buffer, NULL);
  if (!buffer)
    return PMF_CLOCK_TIME_NONE;
  const PmfClockTime time = PMF_BUFFER_TIMESTAMP(buffer);
  pmf_buffer_unref(buffer);
  return time;
}

TEST(BaseSinkStep, RefusedUnlessPrerolledInPaused) {
  LaunchPipeline run("videotestsrc num-buffers=5 ! fakesink name=sink");
  // Sent before the preroll with a format and rate that the next test sees accepted, so the state
  // is what gets it refused.
  EXPECT_FALSE(pmf_element_send_event(run.sink(),
                                      pmf_event_new_step(PMF_FORMAT_BUFFERS, 1, 1.0, TRUE, FALSE)));
  ASSERT_TRUE(run.preroll());
  EXPECT_FALSE(pmf_element_send_event(run.sink(),
                                      pmf_event_new_step(PMF_FORMAT_PERCENT, 1, 1.0, TRUE, FALSE)))
      << "a format the sink cannot count";
}

TEST(BaseSinkStep, SkipsBuffersByCountThenByTimeAndPrerollsOnTheNext) {
  LaunchPipeline run(
      "videotestsrc num-buffers=10 ! video/x-raw-yuv,framerate=10/1 ! "
      "fakesink name=sink");
  ASSERT_TRUE(run.preroll());
  // The sink is prerolled on frame 0. Skipping three drops the frames at 0, 100 and 200 ms, which
  // leaves the one at 300 ms to preroll on.
  ASSERT_TRUE(pmf_element_send_event(run.pipeline(),
                                     pmf_event_new_step(PMF_FORMAT_BUFFERS, 3, 1.0, TRUE, FALSE)));
  StepDone done;
  ASSERT_TRUE(wait_step_done(run.bus(), &done));
  EXPECT_EQ(done.format, PMF_FORMAT_BUFFERS);
  EXPECT_EQ(done.amount, 3u);
  EXPECT_EQ(done.duration, 300 * PMF_MSECOND);
  EXPECT_FALSE(done.eos);
  // Step-done tells only that the skipping is over. Waiting for the state makes sure the sink has
  // prerolled again before its last buffer is read.
  ASSERT_EQ(
      pmf_element_get_state(run.pipeline(), nullptr, nullptr, pmf::test::bound(10 * PMF_SECOND)),
      PMF_STATE_CHANGE_SUCCESS);
  EXPECT_EQ(last_buffer_time(run.sink()), 300 * PMF_MSECOND);

  // 250 ms covers three frames of 100 ms.
  ASSERT_TRUE(pmf_element_send_event(
      run.pipeline(), pmf_event_new_step(PMF_FORMAT_TIME, 250 * PMF_MSECOND, 1.0, TRUE, FALSE)));
  ASSERT_TRUE(wait_step_done(run.bus(), &done));
  EXPECT_EQ(done.format, PMF_FORMAT_TIME);
  // Whole frames are skipped: after two, 200 ms is still short of 250, so the third goes as well.
  // From 300 ms that leads to the frame at 600 ms.
  EXPECT_EQ(done.duration, 300 * PMF_MSECOND);
  ASSERT_EQ(
      pmf_element_get_state(run.pipeline(), nullptr, nullptr, pmf::test::bound(10 * PMF_SECOND)),
      PMF_STATE_CHANGE_SUCCESS);
  EXPECT_EQ(last_buffer_time(run.sink()), 600 * PMF_MSECOND);
  EXPECT_EQ(run.play_to_end(), "");
}

TEST(BaseSinkStep, EndOfStreamCutsTheStepShort) {
  LaunchPipeline run(
      "videotestsrc num-buffers=3 ! video/x-raw-yuv,framerate=10/1 ! "
      "fakesink name=sink");
  ASSERT_TRUE(run.preroll());
  ASSERT_TRUE(pmf_element_send_event(run.pipeline(),
                                     pmf_event_new_step(PMF_FORMAT_BUFFERS, 10, 1.0, TRUE, FALSE)));
  StepDone done;
  ASSERT_TRUE(wait_step_done(run.bus(), &done));
  // The amount is what was really skipped, the three frames there were, not the ten asked for.
  EXPECT_EQ(done.amount, 3u);
  EXPECT_TRUE(done.eos);
  // Prerolled on the end of the stream: PAUSED again, and playing ends at once.
  ASSERT_EQ(
      pmf_element_get_state(run.pipeline(), nullptr, nullptr, pmf::test::bound(10 * PMF_SECOND)),
      PMF_STATE_CHANGE_SUCCESS);
  EXPECT_EQ(run.play_to_end(), "");
}

}  // namespace
