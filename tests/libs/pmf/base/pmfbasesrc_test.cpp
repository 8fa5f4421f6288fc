// PmfBaseSrc and PmfPushSrc through pipelines: push and pull mode to end of stream,
// "num-buffers", live sources, flushing seeks and the fatal-flow rule.

#include "tests/support/pmf_test_base.h"
#include "tests/support/pmf_test_chain.h"
#include "tests/support/pmf_test_clock.h"
#include "tests/support/pmf_test_elements.h"

#include <pmf/base/pmfbasesrc.h>

#include <gtest/gtest.h>

namespace {

using pmf::test::MessageRef;
using pmf::test::SinkRecord;
using pmf::test::SrcSinkPipeline;

// Counts real renders only. The first buffer can be recorded twice, once as preroll and once when
// rendered, so counting every record would give one too many.
guint renders(const std::vector<SinkRecord> &records) {
  guint n = 0;
  for (const SinkRecord &entry : records)
    n += entry.preroll ? 0 : 1;
  return n;
}

// Leaves out preroll records for the same reason as renders(), and keeps the order in which the
// sink recorded the buffers.
std::vector<guint64> rendered_offsets(PmfElement *sink) {
  std::vector<guint64> offsets;
  for (const SinkRecord &entry : pmf::test::test_base_sink_records(sink))
    if (!entry.preroll)
      offsets.push_back(entry.offset);
  return offsets;
}

TEST(BaseSrcTest, PushSourceStreamsNumBuffersThenEndsTheStream) {
  SrcSinkPipeline p(pmf::test::test_push_src_get_type(), pmf::test::test_base_sink_get_type());
  // Five buffers of 8 bytes each give the offsets 0, 8, 16, 24 and 32 expected below.
  g_object_set(p.src(), "num-buffers", 5, "buffer-size", 8u, nullptr);
  // Without synchronisation the sink doesn't wait for the clock, so the stream runs to its end at
  // full speed.
  g_object_set(p.sink(), "sync", FALSE, nullptr);

  ASSERT_NE(p.set_state(PMF_STATE_PLAYING), PMF_STATE_CHANGE_FAILURE);
  MessageRef eos = pmf::test::pop_message(p.bus(), PMF_MESSAGE_EOS);
  ASSERT_TRUE(eos);

  EXPECT_EQ(rendered_offsets(p.sink()), (std::vector<guint64>{0, 8, 16, 24, 32}));
  std::vector<SinkRecord> records = pmf::test::test_base_sink_records(p.sink());
  ASSERT_FALSE(records.empty());
  // The sink goes through PAUSED on its way to PLAYING, so its first record is the preroll of
  // buffer 0, ahead of that buffer's render.
  EXPECT_TRUE(records.front().preroll);
  EXPECT_EQ(records.front().offset, 0u);
  std::vector<PmfEventType> events = pmf::test::test_base_sink_events(p.sink());
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front(), PMF_EVENT_NEWSEGMENT);
  EXPECT_EQ(events.back(), PMF_EVENT_EOS);

  PmfState state;
  // The end of the stream doesn't change the state: the pipeline stays in PLAYING until it is told
  // otherwise.
  EXPECT_EQ(p.wait_state(&state), PMF_STATE_CHANGE_SUCCESS);
  EXPECT_EQ(state, PMF_STATE_PLAYING);
}

TEST(BaseSrcTest, SinkInPullModeReadsTheWholeRangeThenEndsTheStream) {
  SrcSinkPipeline p(pmf::test::test_range_src_get_type(), pmf::test::test_base_sink_get_type());
  g_object_set(p.src(), "size", G_GUINT64_CONSTANT(1000), nullptr);
  // Lets the sink drive the stream by asking the source for blocks of 64 bytes, instead of having
  // buffers pushed to it.
  g_object_set(p.sink(), "can-activate-pull", TRUE, "blocksize", 64u, "sync", FALSE, nullptr);

  ASSERT_NE(p.set_state(PMF_STATE_PLAYING), PMF_STATE_CHANGE_FAILURE);
  ASSERT_TRUE(pmf::test::pop_message(p.bus(), PMF_MESSAGE_EOS));

  // Both ends have to be in pull mode. Data arriving in push mode could also end the stream, and
  // the test would then have exercised the wrong path.
  EXPECT_EQ(PMF_BASE_SINK_CAST(p.sink())->pad_mode, PMF_ACTIVATE_PULL);
  EXPECT_EQ(PMF_BASE_SRC_CAST(p.src())->pad_mode, PMF_ACTIVATE_PULL);
  std::vector<guint64> offsets = rendered_offsets(p.sink());
  ASSERT_EQ(offsets.size(), 16u);  // 15 blocks of 64 bytes and the last 40
  for (guint i = 0; i < offsets.size(); ++i) {
    EXPECT_EQ(offsets[i], i * 64u);
  }
  // The sink's offset moves on by the bytes it received, not by the blocksize: 15 * 64 + 40 =
  // 1000, where 16 full blocks would give 1024.
  EXPECT_EQ(PMF_BASE_SINK_CAST(p.sink())->offset, 1000u);
}

TEST(BaseSrcTest, LiveSourceAnswersNoPrerollAndStreamsOnlyWhenPlaying) {
  SrcSinkPipeline p(pmf::test::test_push_src_get_type(), pmf::test::test_base_sink_get_type());
  g_object_set(p.src(), "live", TRUE, "num-buffers", 3, "buffer-duration",
               G_GUINT64_CONSTANT(1000000), nullptr);
  EXPECT_TRUE(pmf_base_src_is_live(PMF_BASE_SRC_CAST(p.src())));

  // A live source makes no data in PAUSED, so the sink can't preroll. Both the state change and
  // the later wait report this as NO_PREROLL, which is not a failure, and the sink has recorded
  // nothing.
  EXPECT_EQ(p.set_state(PMF_STATE_PAUSED), PMF_STATE_CHANGE_NO_PREROLL);
  EXPECT_EQ(p.wait_state(), PMF_STATE_CHANGE_NO_PREROLL);
  EXPECT_TRUE(pmf::test::test_base_sink_records(p.sink()).empty());

  ASSERT_NE(p.set_state(PMF_STATE_PLAYING), PMF_STATE_CHANGE_FAILURE);
  ASSERT_TRUE(pmf::test::pop_message(p.bus(), PMF_MESSAGE_EOS));
  // All three buffers are made after the switch to PLAYING, so none was lost while the pipeline
  // was paused.
  EXPECT_EQ(renders(pmf::test::test_base_sink_records(p.sink())), 3u);

  // A live source reports itself live to latency queries.
  pmf::MiniObjectRef<PmfQuery> query(pmf::kAdopt, pmf_query_new_latency());
  ASSERT_TRUE(pmf_pad_query(PMF_BASE_SRC_PAD(p.src()), query.get()));
  gboolean live = FALSE;
  pmf_query_parse_latency(query.get(), &live, nullptr, nullptr);
  EXPECT_TRUE(live);
}

TEST(BaseSrcTest, FlushingSeekRestartsTheStreamWithANewSegment) {
  SrcSinkPipeline p(pmf::test::test_push_src_get_type(), pmf::test::test_base_sink_get_type());
  pmf::ObjectRef<PmfClock> clock(pmf::kAdopt, pmf::test::manual_clock_new());
  // The test never moves this clock. Buffer 0 is due at once and buffer 1 only at 10 ms, so a
  // single render happens before the seek, and the sink is then held waiting for the clock.
  pmf_pipeline_use_clock(PMF_PIPELINE(p.pipeline()), clock.get());
  g_object_set(p.src(), "num-buffers", 1000, nullptr);  // 10 ms each, paced by the clock

  ASSERT_NE(p.set_state(PMF_STATE_PLAYING), PMF_STATE_CHANGE_FAILURE);
  ASSERT_EQ(p.wait_state(), PMF_STATE_CHANGE_SUCCESS);
  ASSERT_TRUE(pmf::test::test_base_sink_wait_renders(p.sink(), 1));

  // The flush has to release a sink that is waiting for a time that will never come; without it
  // the seek could not get through.
  ASSERT_TRUE(pmf_element_seek_simple(p.pipeline(), PMF_FORMAT_TIME, PMF_SEEK_FLAG_FLUSH,
                                      static_cast<gint64>(PMF_SECOND)));
  // The flush makes the sink lose its preroll, so the pipeline has to settle again before the next
  // render is awaited.
  ASSERT_EQ(p.wait_state(), PMF_STATE_CHANGE_SUCCESS);
  // The buffer at one second runs at running time 0 again: it renders without the clock
  // moving.
  ASSERT_TRUE(pmf::test::test_base_sink_wait_renders(p.sink(), 2));
  std::vector<SinkRecord> records = pmf::test::test_base_sink_records(p.sink());
  EXPECT_EQ(records.back().timestamp, PMF_SECOND);
  // One second is 100 buffers of 10 ms, and each takes 16 bytes of offset, so the source resumes
  // at byte 1600 instead of counting on from where it was.
  EXPECT_EQ(records.back().offset, 100u * 16u);

  std::vector<PmfEventType> events = pmf::test::test_base_sink_events(p.sink());
  // The whole list is compared: the flush pair comes once, between the old segment and the new
  // one, and no end of stream slips in.
  std::vector<PmfEventType> expected = {PMF_EVENT_NEWSEGMENT, PMF_EVENT_FLUSH_START,
                                        PMF_EVENT_FLUSH_STOP, PMF_EVENT_NEWSEGMENT};
  EXPECT_EQ(events, expected);
  PmfBaseSink *sink = PMF_BASE_SINK_CAST(p.sink());
  // The stream is still running, so the segment is read under the sink's object lock.
  PMF_OBJECT_LOCK(sink);
  EXPECT_EQ(sink->segment.start, static_cast<gint64>(PMF_SECOND));
  // A flush starts running time afresh, so nothing is carried over from the first segment. That is
  // why the buffer at one second is due at running time 0.
  EXPECT_EQ(sink->segment.accum, 0);
  PMF_OBJECT_UNLOCK(sink);
}

// A seek that changes only the rate goes on from where the source got to: the new segment
// starts there, and its stream time is that of the same place, not of the segment's start.
TEST(BaseSrcTest, RateChangeKeepsTheStreamTimeOfWhereTheStreamGotTo) {
  SrcSinkPipeline p(pmf::test::test_push_src_get_type(), pmf::test::test_base_sink_get_type());
  pmf::ObjectRef<PmfClock> clock(pmf::kAdopt, pmf::test::manual_clock_new());
  pmf_pipeline_use_clock(PMF_PIPELINE(p.pipeline()), clock.get());
  g_object_set(p.src(), "num-buffers", 1000, nullptr);  // 10 ms each, paced by the clock

  ASSERT_NE(p.set_state(PMF_STATE_PLAYING), PMF_STATE_CHANGE_FAILURE);
  ASSERT_EQ(p.wait_state(), PMF_STATE_CHANGE_SUCCESS);
  ASSERT_TRUE(pmf::test::test_base_sink_wait_renders(p.sink(), 1));
  // Moves the segment's start away from zero first. A stream time wrongly taken from the old start
  // would then be one second, which differs from the place where the source resumes.
  ASSERT_TRUE(pmf_element_seek_simple(p.pipeline(), PMF_FORMAT_TIME, PMF_SEEK_FLAG_FLUSH,
                                      static_cast<gint64>(PMF_SECOND)));
  ASSERT_EQ(p.wait_state(), PMF_STATE_CHANGE_SUCCESS);
  ASSERT_TRUE(pmf::test::test_base_sink_wait_renders(p.sink(), 2));

  // With both seek types NONE the positions given are ignored, so the rate is all that changes.
  ASSERT_TRUE(pmf_element_send_event(
      p.pipeline(), pmf_event_new_seek(0.5, PMF_FORMAT_TIME, PMF_SEEK_FLAG_FLUSH,
                                       PMF_SEEK_TYPE_NONE, 0, PMF_SEEK_TYPE_NONE, 0)));
  ASSERT_EQ(p.wait_state(), PMF_STATE_CHANGE_SUCCESS);
  ASSERT_TRUE(pmf::test::test_base_sink_wait_renders(p.sink(), 3));
  // The test doesn't fix the place where the source resumes but takes it from the third render. It
  // only has to lie beyond the buffer at one second, which has already been rendered.
  const PmfClockTime resumed = pmf::test::test_base_sink_records(p.sink()).back().timestamp;
  EXPECT_GT(resumed, PMF_SECOND);
  PmfBaseSink *sink = PMF_BASE_SINK_CAST(p.sink());
  PMF_OBJECT_LOCK(sink);
  EXPECT_EQ(sink->segment.rate, 0.5);
  // Start and time must both equal the timestamp of the first buffer after the change, so that
  // this buffer keeps its own timestamp as its stream time.
  EXPECT_EQ(sink->segment.start, static_cast<gint64>(resumed));
  EXPECT_EQ(sink->segment.time, static_cast<gint64>(resumed));
  PMF_OBJECT_UNLOCK(sink);
}

TEST(BaseSrcTest, FatalFlowPostsInternalDataStreamErrorAndEndsTheStream) {
  SrcSinkPipeline p(pmf::test::test_push_src_get_type(), pmf::test::test_base_sink_get_type());
  // Buffers 0 and 1 are made and the create after them fails, which leaves the offsets 0 and 16 to
  // be rendered.
  g_object_set(p.src(), "fail-at", 2, nullptr);
  g_object_set(p.sink(), "sync", FALSE, nullptr);

  ASSERT_NE(p.set_state(PMF_STATE_PLAYING), PMF_STATE_CHANGE_FAILURE);
  MessageRef error = pmf::test::pop_message(p.bus(), PMF_MESSAGE_ERROR);
  ASSERT_TRUE(error);
  GError *gerror = nullptr;
  gchar *debug = nullptr;
  pmf_message_parse_error(error.get(), &gerror, &debug);
  EXPECT_EQ(gerror->domain, PMF_STREAM_ERROR);
  EXPECT_EQ(gerror->code, PMF_STREAM_ERROR_FAILED);
  EXPECT_STREQ(gerror->message, "Internal data stream error.");
  EXPECT_NE(std::string(debug).find("error"), std::string::npos) << debug;
  // Parsing the message hands the caller an error and a debug string of its own, and both have to
  // be freed here.
  g_error_free(gerror);
  g_free(debug);

  // The stream still ends, after the two buffers made.
  ASSERT_TRUE(pmf::test::pop_message(p.bus(), PMF_MESSAGE_EOS));
  EXPECT_EQ(rendered_offsets(p.sink()), (std::vector<guint64>{0, 16}));
}

TEST(BaseSrcTest, QueriesAnswerPositionDurationAndSeeking) {
  SrcSinkPipeline p(pmf::test::test_range_src_get_type(), pmf::test::test_base_sink_get_type());
  g_object_set(p.src(), "size", G_GUINT64_CONSTANT(1000), nullptr);
  // With no preroll queue the sink blocks the source on the very first buffer. The source
  // therefore stands still at a known position while the queries below are made.
  g_object_set(p.sink(), "sync", FALSE, "preroll-queue-len", 0u, nullptr);
  ASSERT_NE(p.set_state(PMF_STATE_PAUSED), PMF_STATE_CHANGE_FAILURE);
  ASSERT_EQ(p.wait_state(), PMF_STATE_CHANGE_SUCCESS);

  // The queries go straight to the source's pad, so it is the source that answers them and not the
  // sink.
  PmfPad *srcpad = PMF_BASE_SRC_PAD(p.src());
  PmfFormat format = PMF_FORMAT_BYTES;
  gint64 duration = 0;
  ASSERT_TRUE(pmf_pad_query_duration(srcpad, &format, &duration));
  EXPECT_EQ(duration, 1000);
  // The format is passed by pointer, so it is set anew before each query. In percent the full
  // duration is 1000000 whatever the size in bytes.
  format = PMF_FORMAT_PERCENT;
  ASSERT_TRUE(pmf_pad_query_duration(srcpad, &format, &duration));
  EXPECT_EQ(duration, 1000000);

  // Prerolled on the first 4096-byte block, clipped to the size: the position is the end.
  format = PMF_FORMAT_BYTES;
  gint64 position = -1;
  ASSERT_TRUE(pmf_pad_query_position(srcpad, &format, &position));
  EXPECT_EQ(position, 1000);

  pmf::MiniObjectRef<PmfQuery> seeking(pmf::kAdopt, pmf_query_new_seeking(PMF_FORMAT_BYTES));
  ASSERT_TRUE(pmf_pad_query(srcpad, seeking.get()));
  gboolean seekable = FALSE;
  gint64 end = 0;
  pmf_query_parse_seeking(seeking.get(), nullptr, &seekable, nullptr, &end);
  EXPECT_TRUE(seekable);
  EXPECT_EQ(end, 1000);
  // Conversions between formats are the subclass's: the base converts only like to like.
  gint64 converted = 0;
  // Bytes to time is a conversion between unlike formats, and this source adds none of its own, so
  // the query has to fail.
  format = PMF_FORMAT_TIME;
  EXPECT_FALSE(pmf_pad_query_convert(srcpad, PMF_FORMAT_BYTES, 10, &format, &converted));
}

TEST(BaseSrcTest, CreateUnlockedByAStateChangeStopsWithoutAnError) {
  SrcSinkPipeline p(pmf::test::test_push_src_get_type(), pmf::test::test_base_sink_get_type());
  g_object_set(p.src(), "block-at", 1, nullptr);
  g_object_set(p.sink(), "sync", FALSE, nullptr);
  ASSERT_NE(p.set_state(PMF_STATE_PLAYING), PMF_STATE_CHANGE_FAILURE);
  // Going down before create is really blocked would stop the source by another path and never
  // test the unlocking.
  ASSERT_TRUE(pmf::test::test_push_src_wait_blocked(p.src()));

  // Going down unlocks the blocked create, which fails as a device read would: that is the
  // source stopping, not a stream error.
  EXPECT_EQ(p.set_state(PMF_STATE_READY), PMF_STATE_CHANGE_SUCCESS);
  // The timeout of 0 looks only at what is already on the bus now that the state change has
  // returned.
  EXPECT_FALSE(pmf::test::pop_message(p.bus(), PMF_MESSAGE_ERROR, 0));
  // Each unlock has to be taken back before the source can create again. The count is a lower
  // bound, because the test doesn't depend on how often a change of state does so.
  EXPECT_GE(pmf::test::test_push_src_unlock_stops(p.src()), 1u);
}

TEST(BaseSrcTest, SegmentSeekEndsWithSegmentDoneInsteadOfEndOfStream) {
  SrcSinkPipeline p(pmf::test::test_push_src_get_type(), pmf::test::test_base_sink_get_type());
  g_object_set(p.sink(), "sync", FALSE, nullptr);
  // Seeking while still in PAUSED means that nothing from before the seek is rendered: the buffer
  // prerolled here is flushed out.
  ASSERT_NE(p.set_state(PMF_STATE_PAUSED), PMF_STATE_CHANGE_FAILURE);
  ASSERT_EQ(p.wait_state(), PMF_STATE_CHANGE_SUCCESS);

  auto flags = static_cast<PmfSeekFlags>(PMF_SEEK_FLAG_FLUSH | PMF_SEEK_FLAG_SEGMENT);
  // The source has no "num-buffers" here, so the stop at 30 ms is what ends the streaming.
  ASSERT_TRUE(pmf_element_send_event(
      p.pipeline(), pmf_event_new_seek(1.0, PMF_FORMAT_TIME, flags, PMF_SEEK_TYPE_SET, 0,
                                       PMF_SEEK_TYPE_SET, 30 * PMF_MSECOND)));
  ASSERT_NE(p.set_state(PMF_STATE_PLAYING), PMF_STATE_CHANGE_FAILURE);

  // End of stream is let through the filter as well, so that getting it in place of segment-done
  // fails on the type check below instead of running into a timeout.
  MessageRef done = pmf::test::pop_message(
      p.bus(), static_cast<PmfMessageType>(PMF_MESSAGE_SEGMENT_DONE | PMF_MESSAGE_EOS));
  ASSERT_TRUE(done);
  ASSERT_EQ(PMF_MESSAGE_TYPE(done.get()), PMF_MESSAGE_SEGMENT_DONE);
  PmfFormat format;
  gint64 position;
  pmf_message_parse_segment_done(done.get(), &format, &position);
  EXPECT_EQ(format, PMF_FORMAT_TIME);
  // The message carries the position where the segment ended, which is the stop of the seek.
  // Buffers of 10 ms at 0, 10 and 20 ms fill it, hence the three offsets 0, 16 and 32.
  EXPECT_EQ(position, static_cast<gint64>(30 * PMF_MSECOND));
  EXPECT_EQ(rendered_offsets(p.sink()), (std::vector<guint64>{0, 16, 32}));
}

TEST(BaseSrcTest, DoTimestampStampsBuffersWithTheRunningTimeOfTheClock) {
  // There is no pipeline here to hand out a clock and a base time, so the test sets both itself
  // and chooses the running time.
  pmf::ObjectRef<PmfElement> src(
      pmf::kAdopt, pmf::test::make_test_element(pmf::test::test_push_src_get_type(), "src"));
  pmf::ObjectRef<PmfElement> sink(
      pmf::kAdopt, pmf::test::make_test_element(pmf::test::test_base_sink_get_type(), "sink"));
  // The source leaves its buffers without timestamps, so the times seen at the sink can only come
  // from "do-timestamp".
  g_object_set(src.get(), "timestamped", FALSE, "do-timestamp", TRUE, "num-buffers", 2, nullptr);
  // Without asynchronous preroll the sink reaches PLAYING before it has any data. It is started
  // ahead of the source, so its state change would otherwise stay pending.
  g_object_set(sink.get(), "sync", FALSE, "async", FALSE, nullptr);
  ASSERT_TRUE(pmf_element_link(src.get(), sink.get()));
  pmf::ObjectRef<PmfClock> clock(pmf::kAdopt, pmf::test::manual_clock_new());
  pmf::test::manual_clock_set_time(clock.get(), 42 * PMF_MSECOND);
  for (PmfElement *element : {src.get(), sink.get()}) {
    pmf_element_set_clock(element, clock.get());
    // Running time is the clock's time less the base time: 42 - 40 = 2 ms. The clock stands still,
    // so both buffers get the same stamp.
    pmf_element_set_base_time(element, 40 * PMF_MSECOND);
  }
  // The sink goes first, so that it is ready to take data when the source begins to push.
  ASSERT_EQ(pmf_element_set_state(sink.get(), PMF_STATE_PLAYING), PMF_STATE_CHANGE_SUCCESS);
  ASSERT_EQ(pmf_element_set_state(src.get(), PMF_STATE_PLAYING), PMF_STATE_CHANGE_SUCCESS);
  ASSERT_TRUE(pmf::test::test_base_sink_wait_renders(sink.get(), 2));

  for (const SinkRecord &entry : pmf::test::test_base_sink_records(sink.get())) {
    EXPECT_EQ(entry.timestamp, 2 * PMF_MSECOND);
  }
  // With no pipeline to do it, the elements are brought down to NULL by hand before their
  // references go, the source first so that it stops pushing.
  pmf_element_set_state(src.get(), PMF_STATE_NULL);
  pmf_element_set_state(sink.get(), PMF_STATE_NULL);
}

}  // namespace
