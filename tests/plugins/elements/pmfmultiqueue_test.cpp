// "multiqueue": paired request pads, streams under load, the pace of not-linked streams,
// growing full streams, signals, buffering, and streams downstream fails after their end.

#include "plugins/elements/pmfmultiqueue.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/plugins/elements/queue_fixture.h"
#include "tests/support/pmf_test_threads.h"

namespace {

using namespace pmf;
using namespace pmf::test;

// Records, across streams, the order in which buffers leave the multiqueue: "<stream>:<n>".
class DepartureLog {
 public:
  void add(const std::string &entry) {
    std::lock_guard guard(lock_);
    entries_.push_back(entry);
  }
  // Where |entry| is in the log, or -1.
  int index_of(const std::string &entry) {
    std::lock_guard guard(lock_);
    for (size_t i = 0; i < entries_.size(); ++i)
      if (entries_[i] == entry)
        return static_cast<int>(i);
    return -1;
  }
  // Records each buffer leaving through |pad| as "<name>:<n>", n counting from 0.
  void watch(PmfPad *pad, const std::string &name) {
    watched_.push_back(std::make_unique<Watch>(Watch{this, name, 0}));
    pmf_pad_add_buffer_probe(pad, G_CALLBACK(+[](PmfPad *, PmfBuffer *, gpointer data) -> gboolean {
                               auto *watch = static_cast<Watch *>(data);
                               watch->log->add(watch->name + ":" + std::to_string(watch->count++));
                               return TRUE;
                             }),
                             watched_.back().get());
  }

 private:
  struct Watch {
    DepartureLog *log;
    std::string name;
    int count;
  };
  std::mutex lock_;
  std::vector<std::string> entries_;
  std::vector<std::unique_ptr<Watch>> watched_;
};

// A multiqueue whose streams each run from a StreamSource to a StreamSink (or to nothing).
class MultiQueueFixture : public testing::Test {
 protected:
  struct Stream {
    PadRef sinkpad;  // the request pad
    PadRef srcpad;
    StreamSource source;
    StreamSink sink;
  };

  MultiQueueFixture() {
    g_signal_connect(mq_.get(), "overrun", G_CALLBACK(count), &overruns_);
    g_signal_connect(mq_.get(), "underrun", G_CALLBACK(count), &underruns_);
  }
  ~MultiQueueFixture() override {
    for (auto &stream : streams_)
      stream->sink.open();
    EXPECT_EQ(pmf_element_set_state(mq_.get(), PMF_STATE_NULL), PMF_STATE_CHANGE_SUCCESS);
  }

  // A new stream; its source pad linked to a sink unless |linked| is false.
  Stream &add_stream(bool linked = true) {
    auto stream = std::make_unique<Stream>();
    stream->sinkpad = PadRef(kAdopt, pmf_element_get_request_pad(mq_.get(), "sink%d"));
    EXPECT_TRUE(stream->sinkpad);
    const std::string number = PMF_OBJECT_NAME(stream->sinkpad.get()) + 4;
    stream->srcpad =
        PadRef(kAdopt, pmf_element_get_static_pad(mq_.get(), ("src" + number).c_str()));
    EXPECT_TRUE(stream->srcpad);
    EXPECT_EQ(pmf_pad_link(stream->source.pad(), stream->sinkpad.get()), PMF_PAD_LINK_OK);
    if (linked)
      link(*stream);
    streams_.push_back(std::move(stream));
    return *streams_.back();
  }
  void link(Stream &stream) {
    EXPECT_EQ(pmf_pad_link(stream.srcpad.get(), stream.sink.pad()), PMF_PAD_LINK_OK);
  }
  void start() {
    ASSERT_EQ(pmf_element_set_state(mq_.get(), PMF_STATE_PAUSED), PMF_STATE_CHANGE_SUCCESS);
  }
  // Starts a linked stream with a slow sink and a not-linked one, and logs in |log| the
  // buffers leaving them as "linked:<n>" and "unlinked:<n>".
  std::pair<Stream *, Stream *> start_linked_and_unlinked(DepartureLog &log) {
    Stream &linked = add_stream();
    Stream &unlinked = add_stream(false);
    linked.sink.slow_down(500);
    log.watch(linked.srcpad.get(), "linked");
    log.watch(unlinked.srcpad.get(), "unlinked");
    start();
    return {&linked, &unlinked};
  }

  static void count(PmfElement *, gpointer counter) { ++*static_cast<std::atomic<int> *>(counter); }

  OwnedElement mq_{PMF_TYPE_MULTI_QUEUE};
  std::vector<std::unique_ptr<Stream>> streams_;
  std::atomic<int> overruns_ = 0;
  std::atomic<int> underruns_ = 0;
};

TEST_F(MultiQueueFixture, HasItsDetailsTemplatesAndDefaults) {
  expect_class_facts(mq_.get(), {"MultiQueue",
                                 "Multiple data queue",
                                 {{"sink%d", PMF_PAD_REQUEST}, {"src%d", PMF_PAD_SOMETIMES}},
                                 5,
                                 10485760,
                                 2 * PMF_SECOND,
                                 true});
  EXPECT_FALSE(get_property<gboolean>(mq_.get(), "sync-by-running-time"));
}

TEST_F(MultiQueueFixture, PairsEachRequestedSinkPadWithASourcePadOfTheSameNumber) {
  PmfElement *mq = mq_.get();
  auto has_pad = [mq](const gchar *name) {
    return PadRef(kAdopt, pmf_element_get_static_pad(mq, name)).get() != nullptr;
  };
  PadRef first(kAdopt, pmf_element_get_request_pad(mq, "sink%d"));
  PadRef second(kAdopt, pmf_element_get_request_pad(mq, "sink%d"));
  PadRef named(kAdopt, pmf_element_get_request_pad(mq, "sink7"));
  ASSERT_TRUE(first && second && named);
  EXPECT_STREQ(PMF_OBJECT_NAME(first.get()), "sink0");
  EXPECT_STREQ(PMF_OBJECT_NAME(second.get()), "sink1");
  EXPECT_STREQ(PMF_OBJECT_NAME(named.get()), "sink7");
  for (const gchar *name : {"src0", "src1", "src7"}) {
    EXPECT_TRUE(has_pad(name)) << name;
  }
  EXPECT_EQ(pmf_element_get_request_pad(mq, "sink7"), nullptr);
  EXPECT_EQ(pmf_element_get_request_pad(mq, "sinkx"), nullptr);

  pmf_element_release_request_pad(mq, first.get());
  EXPECT_FALSE(has_pad("sink0"));
  EXPECT_FALSE(has_pad("src0"));
  PadRef again(kAdopt, pmf_element_get_request_pad(mq, "sink%d"));
  ASSERT_TRUE(again);
  EXPECT_STREQ(PMF_OBJECT_NAME(again.get()), "sink0");
  EXPECT_TRUE(has_pad("src0"));
}

TEST_F(MultiQueueFixture, AStreamAddedWhileRunningCarriesData) {
  Stream &first = add_stream();
  start();
  Stream &late = add_stream();
  ASSERT_TRUE(late.source.segment(PMF_FORMAT_BYTES));
  ASSERT_EQ(late.source.push(100), PMF_FLOW_OK);
  ASSERT_TRUE(late.source.send(pmf_event_new_eos()));
  ASSERT_TRUE(late.sink.wait_event("eos"));
  EXPECT_EQ(late.sink.stats().items, (std::vector<std::string>{"newsegment", "buffer", "eos"}));
  EXPECT_EQ(first.sink.stats().buffers, 0u);
}

// Many streams at once, each fed by a thread of its own, into slow sinks.
TEST_F(MultiQueueFixture, CarriesEveryByteOfEveryStreamInOrderAcrossThreads) {
  std::vector<StreamEnds> ends;
  for (int i = 0; i < 4; ++i) {
    Stream &stream = add_stream();
    ends.push_back({&stream.source, &stream.sink});
  }
  start();
  feed_in_parallel(ends, 1000, 8192);
}

// One thread feeds two streams in turn, as a demuxer does, with time limits only; one stream's
// sink is slow. Full streams grow while the other waits for data, so nothing stalls.
TEST_F(MultiQueueFixture, AnInterleavedFeedWithTimeLimitsNeverStalls) {
  g_object_set(mq_.get(), "max-size-time", static_cast<guint64>(700 * PMF_MSECOND),
               "max-size-bytes", 0, "max-size-buffers", 0, nullptr);
  Stream &video = add_stream();
  Stream &audio = add_stream();
  video.sink.slow_down(300);
  start();
  ASSERT_TRUE(video.source.segment(PMF_FORMAT_TIME));
  ASSERT_TRUE(audio.source.segment(PMF_FORMAT_TIME));
  // Video in 40 ms frames, audio in 20 ms blocks, audio running ahead by half a second.
  guint audio_sent = 0;
  for (guint frame = 0; frame < 250; ++frame) {
    ASSERT_EQ(video.source.push(3000, frame * 40 * PMF_MSECOND, 40 * PMF_MSECOND), PMF_FLOW_OK);
    while (audio_sent * 20 < frame * 40 + 500) {
      ASSERT_EQ(audio.source.push(400, audio_sent * 20 * PMF_MSECOND, 20 * PMF_MSECOND),
                PMF_FLOW_OK);
      ++audio_sent;
    }
  }
  ASSERT_TRUE(video.source.send(pmf_event_new_eos()));
  ASSERT_TRUE(audio.source.send(pmf_event_new_eos()));
  for (Stream *stream : {&video, &audio}) {
    ASSERT_TRUE(stream->sink.wait_event("eos"));
    EXPECT_TRUE(stream->sink.stats().in_order);
    EXPECT_EQ(stream->sink.stats().bytes, stream->source.offset());
  }
}

// A not-linked stream keeps taking data and answers NOT_LINKED, but its buffers leave no
// earlier than the linked stream's buffers that came in before them.
TEST_F(MultiQueueFixture, ANotLinkedStreamKeepsPaceWithTheLinkedOne) {
  DepartureLog log;
  auto [linked, unlinked] = start_linked_and_unlinked(log);

  constexpr int kBuffers = 40;
  PmfFlowReturn last_unlinked = PMF_FLOW_OK;
  for (int n = 0; n < kBuffers; ++n) {
    ASSERT_EQ(linked->source.push(100), PMF_FLOW_OK);
    last_unlinked = unlinked->source.push(100);
    ASSERT_TRUE(last_unlinked == PMF_FLOW_OK || last_unlinked == PMF_FLOW_NOT_LINKED);
  }
  EXPECT_EQ(last_unlinked, PMF_FLOW_NOT_LINKED);
  ASSERT_TRUE(linked->source.send(pmf_event_new_eos()));
  ASSERT_TRUE(linked->sink.wait_event("eos"));
  ASSERT_TRUE(
      eventually([&] { return log.index_of("unlinked:" + std::to_string(kBuffers - 1)) >= 0; }));
  // The first one goes before the stream knows it is not linked->
  for (int n = 1; n < kBuffers; ++n) {
    const std::string number = std::to_string(n);
    EXPECT_GT(log.index_of("unlinked:" + number), log.index_of("linked:" + number)) << n;
  }
  EXPECT_TRUE(linked->sink.stats().in_order);
  EXPECT_EQ(linked->sink.stats().buffers, static_cast<guint>(kBuffers));
}

// With "sync-by-running-time" the pace is set by running time instead of arrival: buffers that
// arrived first still wait for the linked stream to reach their time.
TEST_F(MultiQueueFixture, ByRunningTimeANotLinkedStreamWaitsForTheLinkedOnesTime) {
  g_object_set(mq_.get(), "sync-by-running-time", TRUE, "max-size-buffers", 0, nullptr);
  DepartureLog log;
  auto [linked, unlinked] = start_linked_and_unlinked(log);
  ASSERT_TRUE(linked->source.segment(PMF_FORMAT_TIME));
  ASSERT_TRUE(unlinked->source.segment(PMF_FORMAT_TIME));

  // The not-linked stream's ten 10 ms buffers all arrive before the linked stream's 5 ms ones.
  for (guint n = 0; n < 10; ++n)
    unlinked->source.push(10, n * 10 * PMF_MSECOND, 10 * PMF_MSECOND);
  for (guint n = 0; n < 20; ++n) {
    ASSERT_EQ(linked->source.push(10, n * 5 * PMF_MSECOND, 5 * PMF_MSECOND), PMF_FLOW_OK);
  }
  ASSERT_TRUE(linked->sink.wait_buffers(20));
  ASSERT_TRUE(eventually([&] { return log.index_of("unlinked:9") >= 0; }));
  // Buffer n starts at n * 10 ms: it left after the linked buffer that ends there.
  for (int n = 1; n < 10; ++n) {
    EXPECT_GT(log.index_of("unlinked:" + std::to_string(n)),
              log.index_of("linked:" + std::to_string(2 * n - 1)))
        << n;
  }
}

TEST_F(MultiQueueFixture, WhenNoStreamIsLinkedUpstreamLearnsItFromAll) {
  Stream &first = add_stream(false);
  Stream &second = add_stream(false);
  start();
  for (Stream *stream : {&first, &second}) {
    EXPECT_TRUE(eventually([stream] { return stream->source.push(10) == PMF_FLOW_NOT_LINKED; }))
        << PMF_OBJECT_NAME(stream->sinkpad.get());
  }
}

TEST_F(MultiQueueFixture, AStreamLinkedLaterFlowsAgain) {
  Stream &linked = add_stream();
  Stream &late = add_stream(false);
  late.sink.allow_gaps();
  start();
  ASSERT_TRUE(eventually([&] {
    EXPECT_EQ(linked.source.push(10), PMF_FLOW_OK);
    return late.source.push(10) == PMF_FLOW_NOT_LINKED;
  }));
  link(late);
  ASSERT_TRUE(eventually([&] {
    EXPECT_EQ(linked.source.push(10), PMF_FLOW_OK);
    return late.source.push(10) == PMF_FLOW_OK && late.sink.stats().buffers > 0;
  }));
  EXPECT_TRUE(late.sink.stats().in_order);
}

TEST_F(MultiQueueFixture, AFullStreamGrowsWhileAnotherIsEmptyAndOverrunsOtherwise) {
  g_object_set(mq_.get(), "max-size-buffers", 2, nullptr);
  Stream &busy = add_stream();
  Stream &idle = add_stream();
  start();
  // Both streams wait for data before any comes: an idle stream that only starts waiting
  // once the busy one is full would let it grow by one more.
  ASSERT_TRUE(eventually([&] { return underruns_ >= 2; }));
  busy.sink.shut();
  ASSERT_EQ(busy.source.push(10), PMF_FLOW_OK);
  ASSERT_TRUE(busy.sink.wait_buffers(1));
  // Two fill the stream; more go in as long as the idle stream waits for data.
  for (int n = 0; n < 4; ++n) {
    ASSERT_EQ(busy.source.push(10), PMF_FLOW_OK);
  }
  EXPECT_EQ(overruns_, 0);

  // Once the idle stream has ended nothing waits for data any more: the busy one is full.
  ASSERT_TRUE(idle.source.send(pmf_event_new_eos()));
  ASSERT_TRUE(idle.sink.wait_event("eos"));
  std::atomic<pid_t> producer_tid = 0;
  std::thread producer([&] {
    producer_tid = current_thread_id();
    EXPECT_EQ(busy.source.push(10), PMF_FLOW_OK);
  });
  ASSERT_TRUE(wait_until_blocked(producer_tid));
  EXPECT_EQ(overruns_, 1);

  const int underruns_before = underruns_;
  busy.sink.open();
  producer.join();
  ASSERT_TRUE(busy.sink.wait_buffers(6));
  EXPECT_TRUE(busy.sink.stats().in_order);
  // Every stream ran empty.
  EXPECT_TRUE(eventually([&] { return underruns_ > underruns_before; }));
}

TEST_F(MultiQueueFixture, FlushingOneStreamLeavesTheOthersAlone) {
  Stream &flushed = add_stream();
  Stream &other = add_stream();
  flushed.sink.allow_gaps();
  start();
  flushed.sink.shut();
  other.sink.shut();
  ASSERT_EQ(flushed.source.push(10), PMF_FLOW_OK);
  ASSERT_EQ(other.source.push(10), PMF_FLOW_OK);
  ASSERT_TRUE(flushed.sink.wait_buffers(1));
  ASSERT_TRUE(other.sink.wait_buffers(1));
  ASSERT_EQ(flushed.source.push(10), PMF_FLOW_OK);
  ASSERT_EQ(other.source.push(10), PMF_FLOW_OK);

  ASSERT_TRUE(flushed.source.send(pmf_event_new_flush_start()));
  EXPECT_EQ(flushed.source.push(10), PMF_FLOW_WRONG_STATE);
  ASSERT_TRUE(flushed.source.send(pmf_event_new_flush_stop()));
  ASSERT_EQ(flushed.source.push(10), PMF_FLOW_OK);
  ASSERT_TRUE(flushed.sink.wait_buffers(2));
  EXPECT_EQ(flushed.sink.stats().items,
            (std::vector<std::string>{"buffer", "flush-start", "flush-stop", "buffer"}));

  other.sink.open();
  ASSERT_TRUE(other.sink.wait_buffers(2));
  EXPECT_EQ(other.sink.stats().items, (std::vector<std::string>{"buffer", "buffer"}));
}

// Buffering follows the emptiest stream that has not ended.
TEST_F(MultiQueueFixture, PostsBufferingMessagesForTheEmptiestStream) {
  g_object_set(mq_.get(), "use-buffering", TRUE, "max-size-buffers", 10, "max-size-bytes", 0,
               "max-size-time", static_cast<guint64>(0), "high-percent", 100, nullptr);
  Stream &first = add_stream();
  Stream &second = add_stream();
  start();
  for (Stream *stream : {&first, &second}) {
    stream->sink.shut();
    ASSERT_EQ(stream->source.push(10), PMF_FLOW_OK);
    ASSERT_TRUE(stream->sink.wait_buffers(1));
  }
  buffering_percents(mq_);

  for (int n = 0; n < 5; ++n) {
    ASSERT_EQ(first.source.push(10), PMF_FLOW_OK);
  }
  // The second stream is still empty.
  EXPECT_EQ(buffering_percents(mq_), (std::vector<gint>{}));
  for (int n = 0; n < 3; ++n) {
    ASSERT_EQ(second.source.push(10), PMF_FLOW_OK);
  }
  EXPECT_EQ(buffering_percents(mq_), (std::vector<gint>{10, 20, 30}));
  // Once the second stream has ended, the first one decides.
  ASSERT_TRUE(second.source.send(pmf_event_new_eos()));
  EXPECT_EQ(buffering_percents(mq_), (std::vector<gint>{50}));
  for (int n = 0; n < 5; ++n) {
    ASSERT_EQ(first.source.push(10), PMF_FLOW_OK);
  }
  EXPECT_EQ(buffering_percents(mq_), (std::vector<gint>{60, 70, 80, 90, 100}));
}

// A stream downstream fails once upstream has sent its end of stream: no answer tells upstream,
// so the multiqueue posts the error itself, once, and ends the stream downstream. Whether the
// end of stream entered before the failure or after it makes no difference.
class MultiQueueFailureAfterEndTest : public MultiQueueFixture,
                                      public testing::WithParamInterface<bool> {};

TEST_P(MultiQueueFailureAfterEndTest, PostsTheErrorAndEndsTheStream) {
  const bool eos_first = GetParam();
  Stream &stream = add_stream();
  stream.sink.answer(PMF_FLOW_NOT_NEGOTIATED);
  start();
  stream.sink.shut();
  ASSERT_EQ(stream.source.push(10), PMF_FLOW_OK);
  ASSERT_TRUE(stream.sink.wait_buffers(1));
  if (eos_first) {
    ASSERT_TRUE(stream.source.send(pmf_event_new_eos()));
  }
  stream.sink.open();
  if (!eos_first) {
    ASSERT_TRUE(eventually(
        [&] { return pmf_task_get_state(PMF_PAD_TASK(stream.srcpad.get())) == PMF_TASK_PAUSED; }));
    // Upstream still learns it from the next buffer; the error is its to post.
    EXPECT_FALSE(pop_message(mq_.bus(), PMF_MESSAGE_ERROR, 0));
    stream.source.send(pmf_event_new_eos());
  }

  MessageRef error = pop_message(mq_.bus(), PMF_MESSAGE_ERROR);
  ASSERT_TRUE(error);
  GError *gerror = nullptr;
  pmf_message_parse_error(error.get(), &gerror, nullptr);
  EXPECT_TRUE(g_error_matches(gerror, PMF_STREAM_ERROR, PMF_STREAM_ERROR_FAILED));
  EXPECT_STREQ(gerror->message, "Internal data flow error.");
  g_error_free(gerror);
  EXPECT_TRUE(stream.sink.wait_event("eos"));
  EXPECT_FALSE(pop_message(mq_.bus(), PMF_MESSAGE_ERROR, 0));
}

INSTANTIATE_TEST_SUITE_P(EndOfStream, MultiQueueFailureAfterEndTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &order) {
                           return std::string(order.param ? "EntersBeforeTheFailure"
                                                          : "EntersAfterTheFailure");
                         });

}  // namespace
