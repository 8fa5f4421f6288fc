// Test ends for the queue elements: a source pad that pushes the test byte stream into an
// element, and a sink pad that checks the stream arrives whole and in order, and that can be
// held shut or slowed down to fill the queue in front of it.
#pragma once

#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/pmf_test_bound.h"
#include "tests/support/pmf_test_chain.h"
#include "tests/support/pmf_test_elements.h"
#include "tests/support/pmf_test_pads.h"
#include "tests/support/pmf_test_stream.h"

namespace pmf::test {

template <typename T>
T get_property(gpointer object, const gchar *name) {
  T value{};
  g_object_get(object, name, &value, nullptr);
  return value;
}

// What a queue element's class says of itself, and the maximum sizes it starts with.
struct QueueClassFacts {
  const gchar *longname;
  const gchar *description;
  std::vector<std::pair<const gchar *, PmfPadPresence>> templates;
  guint max_buffers;
  guint max_bytes;
  guint64 max_time;
  bool buffers = false;  // has "use-buffering", "low-percent" and "high-percent"
};

inline void expect_class_facts(PmfElement *element, const QueueClassFacts &facts) {
  PmfElementClass *klass = PMF_ELEMENT_GET_CLASS(element);
  EXPECT_STREQ(klass->details.longname, facts.longname);
  EXPECT_STREQ(klass->details.klass, "Generic");
  EXPECT_STREQ(klass->details.description, facts.description);
  EXPECT_STREQ(klass->details.author, "Plumora developers");
  for (const auto &[name, presence] : facts.templates) {
    PmfPadTemplate *templ = pmf_element_class_get_pad_template(klass, name);
    ASSERT_NE(templ, nullptr) << name;
    EXPECT_EQ(templ->presence, presence) << name;
  }
  EXPECT_EQ(get_property<guint>(element, "max-size-buffers"), facts.max_buffers);
  EXPECT_EQ(get_property<guint>(element, "max-size-bytes"), facts.max_bytes);
  EXPECT_EQ(get_property<guint64>(element, "max-size-time"), facts.max_time);
  if (!facts.buffers)
    return;
  EXPECT_FALSE(get_property<gboolean>(element, "use-buffering"));
  EXPECT_EQ(get_property<gint>(element, "low-percent"), 10);
  EXPECT_EQ(get_property<gint>(element, "high-percent"), 99);
}

inline bool is_read_only(PmfElement *element, const gchar *property) {
  GParamSpec *pspec = g_object_class_find_property(G_OBJECT_GET_CLASS(element), property);
  return pspec && (pspec->flags & G_PARAM_READABLE) && !(pspec->flags & G_PARAM_WRITABLE);
}

// An element on a bus of its own. When dropped it is set to NULL and taken off its bus, so
// that the messages it posted (which hold it) go with the bus.
class OwnedElement {
 public:
  explicit OwnedElement(GType type, const gchar *name = nullptr)
      : element_(PMF_ELEMENT(
            pmf_object_ref_sink(g_object_new(type, name ? "name" : nullptr, name, nullptr)))),
        bus_(kAdopt, pmf_bus_new()) {
    pmf_element_set_bus(element_, bus_.get());
  }
  ~OwnedElement() {
    EXPECT_NE(pmf_element_set_state(element_, PMF_STATE_NULL), PMF_STATE_CHANGE_FAILURE);
    pmf_element_set_bus(element_, nullptr);
    pmf_object_unref(element_);
  }
  OwnedElement(const OwnedElement &) = delete;
  OwnedElement &operator=(const OwnedElement &) = delete;

  PmfElement *get() const { return element_; }
  PmfBus *bus() const { return bus_.get(); }

 private:
  PmfElement *element_;
  ObjectRef<PmfBus> bus_;
};

// The percentages of the buffering messages waiting on |element|'s bus, in order (other
// messages are dropped).
inline std::vector<gint> buffering_percents(const OwnedElement &element) {
  std::vector<gint> percents;
  while (MessageRef message = pop_message(element.bus(), PMF_MESSAGE_BUFFERING, 0)) {
    gint percent = -1;
    pmf_message_parse_buffering(message.get(), &percent);
    percents.push_back(percent);
  }
  return percents;
}

// What a StreamSink received.
struct StreamStats {
  guint buffers = 0;
  guint64 bytes = 0;
  bool in_order = true;            // every byte arrived where the stream has it
  std::vector<guint64> offsets;    // of the buffers, in arrival order
  std::vector<std::string> items;  // "buffer" or the event's name, in arrival order
};

// The downstream end: a sink pad, active in push mode, that checks the test byte stream.
class StreamSink {
 public:
  explicit StreamSink(const gchar *name = "sink") : pad_(make_pad(name, PMF_PAD_SINK)) {
    pmf_pad_set_element_private(pad_.get(), this);
    pmf_pad_set_chain_function(pad_.get(), chain);
    pmf_pad_set_event_function(pad_.get(), event);
    pmf_pad_set_active(pad_.get(), TRUE);
  }
  ~StreamSink() { open(); }
  StreamSink(const StreamSink &) = delete;
  StreamSink &operator=(const StreamSink &) = delete;

  PmfPad *pad() const { return pad_.get(); }

  // While shut, the chain function holds each buffer until the sink is opened, or flushed.
  void shut() {
    std::lock_guard guard(lock_);
    shut_ = true;
  }
  void open() {
    std::lock_guard guard(lock_);
    shut_ = false;
    changed_.notify_all();
  }
  // Each buffer waits a random time up to |max_us| microseconds before it is taken.
  void slow_down(guint max_us) { max_delay_us_ = max_us; }
  // The result the chain function gives.
  void answer(PmfFlowReturn ret) { result_ = ret; }
  // When set, the offsets of the buffers are only recorded, not checked against the bytes
  // before them (for leaky queues, which drop some).
  void allow_gaps() { allow_gaps_ = true; }

  StreamStats stats() {
    std::lock_guard guard(lock_);
    return stats_;
  }
  // Waits up to ten seconds for |count| buffers, or for an event named |name|.
  bool wait_buffers(guint count) {
    return wait([&] { return stats_.buffers >= count; });
  }
  bool wait_event(const std::string &name) {
    return wait([&] {
      for (const std::string &item : stats_.items)
        if (item == name)
          return true;
      return false;
    });
  }

 private:
  template <typename Pred>
  bool wait(Pred pred) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, pmf::test::bound(std::chrono::seconds(10)), pred);
  }

  static StreamSink *of(PmfPad *pad) {
    return static_cast<StreamSink *>(pmf_pad_get_element_private(pad));
  }
  static PmfFlowReturn chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
    StreamSink *self = of(pad);
    self->take(buffer);
    pmf_buffer_unref(buffer);
    return self->result_;
  }
  static gboolean event(PmfPad *pad, PmfEvent *ev) noexcept {
    StreamSink *self = of(pad);
    {
      std::lock_guard guard(self->lock_);
      self->stats_.items.emplace_back(PMF_EVENT_TYPE_NAME(ev));
      // As a real sink does, flushing lets go of the buffer held.
      if (PMF_EVENT_TYPE(ev) == PMF_EVENT_FLUSH_START)
        self->shut_ = false;
      self->changed_.notify_all();
    }
    pmf_event_unref(ev);
    return TRUE;
  }

  void take(PmfBuffer *buffer) {
    if (max_delay_us_ > 0) {
      thread_local std::mt19937 random(std::hash<std::thread::id>()(std::this_thread::get_id()));
      std::this_thread::sleep_for(std::chrono::microseconds(
          std::uniform_int_distribution<guint>(0, max_delay_us_)(random)));
    }
    std::unique_lock guard(lock_);
    const guint64 offset = PMF_BUFFER_OFFSET(buffer);
    if ((!allow_gaps_ && offset != stats_.bytes) || !is_stream_data(buffer, offset))
      stats_.in_order = false;
    ++stats_.buffers;
    stats_.bytes += PMF_BUFFER_SIZE(buffer);
    stats_.offsets.push_back(offset);
    stats_.items.emplace_back("buffer");
    changed_.notify_all();
    changed_.wait(guard, [this] { return !shut_; });
  }

  PadRef pad_;
  std::mutex lock_;
  std::condition_variable changed_;  // the stats or the gate changed
  StreamStats stats_;
  bool shut_ = false;
  std::atomic<guint> max_delay_us_ = 0;
  std::atomic<PmfFlowReturn> result_ = PMF_FLOW_OK;
  std::atomic<bool> allow_gaps_ = false;
};

// The upstream end: a source pad, active in push mode, that sends the test byte stream.
class StreamSource {
 public:
  explicit StreamSource(const gchar *name = "src") : pad_(make_pad(name, PMF_PAD_SRC)) {
    pmf_pad_set_active(pad_.get(), TRUE);
  }

  PmfPad *pad() const { return pad_.get(); }
  guint64 offset() const { return offset_; }

  // Pushes the next |size| bytes of the stream, with |timestamp| and |duration| when given.
  PmfFlowReturn push(guint size, PmfClockTime timestamp = PMF_CLOCK_TIME_NONE,
                     PmfClockTime duration = PMF_CLOCK_TIME_NONE) {
    PmfBuffer *buffer = make_stream_buffer(offset_, size);
    PMF_BUFFER_TIMESTAMP(buffer) = timestamp;
    PMF_BUFFER_DURATION(buffer) = duration;
    const PmfFlowReturn ret = pmf_pad_push(pad_.get(), buffer);
    if (ret == PMF_FLOW_OK)
      offset_ += size;
    return ret;
  }
  // Sends |event| downstream.
  bool send(PmfEvent *event) { return pmf_pad_push_event(pad_.get(), event); }
  bool segment(PmfFormat format, gint64 start = 0) {
    return send(pmf_event_new_new_segment(FALSE, 1.0, format, start, -1, start));
  }

 private:
  PadRef pad_;
  guint64 offset_ = 0;
};

// |element|'s "sink" (or |sink_name|) linked from |source| and its "src" (or |src_name|)
// linked to |sink|.
inline void link_between(StreamSource &source, PmfElement *element, StreamSink &sink,
                         const gchar *sink_name = "sink", const gchar *src_name = "src") {
  PadRef sinkpad(kAdopt, pmf_element_get_static_pad(element, sink_name));
  PadRef srcpad(kAdopt, pmf_element_get_static_pad(element, src_name));
  ASSERT_TRUE(sinkpad && srcpad);
  ASSERT_EQ(pmf_pad_link(source.pad(), sinkpad.get()), PMF_PAD_LINK_OK);
  ASSERT_EQ(pmf_pad_link(srcpad.get(), sink.pad()), PMF_PAD_LINK_OK);
}

// A queue element of |type| between a StreamSource and a StreamSink, counting its "overrun"
// and "underrun" signals.
struct QueueBetween {
  explicit QueueBetween(GType type) : queue(type) {
    link_between(source, queue.get(), sink);
    g_signal_connect(queue.get(), "overrun", G_CALLBACK(+[](PmfElement *, gpointer data) {
                       ++*static_cast<std::atomic<int> *>(data);
                     }),
                     &overruns);
    g_signal_connect(queue.get(), "underrun", G_CALLBACK(+[](PmfElement *, gpointer data) {
                       ++*static_cast<std::atomic<int> *>(data);
                     }),
                     &underruns);
  }
  ~QueueBetween() { sink.open(); }
  void start() {
    ASSERT_EQ(pmf_element_set_state(queue.get(), PMF_STATE_PAUSED), PMF_STATE_CHANGE_SUCCESS);
  }
  // Pushes a first buffer and waits until the shut sink holds it, so that the queue fills
  // behind it.
  void hold_first(guint size = 10, PmfClockTime timestamp = PMF_CLOCK_TIME_NONE,
                  PmfClockTime duration = PMF_CLOCK_TIME_NONE) {
    sink.shut();
    ASSERT_EQ(source.push(size, timestamp, duration), PMF_FLOW_OK);
    ASSERT_TRUE(sink.wait_buffers(1));
  }
  guint level_buffers() { return get_property<guint>(queue.get(), "current-level-buffers"); }

  StreamSource source;
  StreamSink sink;
  OwnedElement queue;
  std::atomic<int> overruns = 0;
  std::atomic<int> underruns = 0;
};

// The two ends of one stream through an element.
struct StreamEnds {
  StreamSource *source;
  StreamSink *sink;
};

// Feeds each stream from a thread of its own, into sinks slowed down at random: a byte
// segment, |buffers| buffers of random sizes (1 to |max_size| bytes) with a custom event after
// every |event_every| of them, then end of stream. Checks that every byte arrived once and in
// order, in as many buffers as were sent, with the events where they were sent. The elements
// must be running.
inline void feed_in_parallel(const std::vector<StreamEnds> &streams, int buffers, guint max_size,
                             int event_every = 50) {
  for (const StreamEnds &ends : streams)
    ends.sink->slow_down(40);
  std::vector<std::thread> producers;
  for (size_t i = 0; i < streams.size(); ++i) {
    producers.emplace_back([&, i] {
      std::mt19937 random(1234 + i);
      StreamSource &source = *streams[i].source;
      EXPECT_TRUE(source.segment(PMF_FORMAT_BYTES));
      for (int n = 1; n <= buffers; ++n) {
        ASSERT_EQ(source.push(std::uniform_int_distribution<guint>(1, max_size)(random)),
                  PMF_FLOW_OK);
        if (n % event_every == 0) {
          EXPECT_TRUE(source.send(pmf_event_new_custom(PMF_EVENT_CUSTOM_DOWNSTREAM,
                                                       pmf_structure_new_empty("marker"))));
        }
      }
      EXPECT_TRUE(source.send(pmf_event_new_eos()));
    });
  }
  for (std::thread &producer : producers)
    producer.join();

  for (const StreamEnds &ends : streams) {
    ASSERT_TRUE(ends.sink->wait_event("eos"));
    const StreamStats stats = ends.sink->stats();
    EXPECT_TRUE(stats.in_order);
    EXPECT_EQ(stats.buffers, static_cast<guint>(buffers));
    EXPECT_EQ(stats.bytes, ends.source->offset());
    // newsegment, then event_every buffers and a marker, over and over, then end of stream.
    ASSERT_EQ(stats.items.size(), 2u + buffers + buffers / event_every);
    for (size_t i = 1; i + 1 < stats.items.size(); ++i) {
      ASSERT_EQ(stats.items[i], i % (event_every + 1) == 0 ? "custom-downstream" : "buffer")
          << "item " << i;
    }
    EXPECT_EQ(stats.items.back(), "eos");
  }
}

// Starts the queues and feeds them as feed_in_parallel does.
inline void feed_queues_in_parallel(std::vector<std::unique_ptr<QueueBetween>> &queues, int buffers,
                                    guint max_size) {
  std::vector<StreamEnds> streams;
  for (auto &q : queues) {
    q->start();
    streams.push_back({&q->source, &q->sink});
  }
  feed_in_parallel(streams, buffers, max_size);
}

// testsrc ! <element> ! checksink, with the source sending |buffers| buffers of |size| bytes.
class TestStreamChain {
 public:
  TestStreamChain(GType type, guint buffers, guint size)
      : src_(make_test_element(test_src_get_type(), "src")),
        element_(make_test_element(type, "queue")),
        sink_(make_test_element(test_sink_get_type(), "sink")),
        chain_({src_, element_, sink_}) {
    g_object_set(src_, "num-buffers", buffers, "buffer-size", size, nullptr);
  }

  PmfElement *element() const { return element_; }
  PmfElement *sink() const { return sink_; }

  // Plays the chain to the end of the stream; what the sink got.
  TestSinkStats run() {
    EXPECT_NE(chain_.set_state(PMF_STATE_PLAYING), PMF_STATE_CHANGE_FAILURE);
    EXPECT_TRUE(test_sink_wait_eos(sink_, 10 * G_USEC_PER_SEC));
    return test_sink_get_stats(sink_);
  }

 private:
  PmfElement *src_;
  PmfElement *element_;
  PmfElement *sink_;
  ElementChain chain_;  // owns the three
};

}  // namespace pmf::test
