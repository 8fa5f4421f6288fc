// Helpers of the routing element tests: elements made from their types, test pads feeding
// them, timed buffers, and pipelines of test elements watched through their bus.
#pragma once

#include "tests/support/pmf_test_bound.h"
#include "tests/support/pmf_test_chain.h"
#include "tests/support/pmf_test_elements.h"
#include "tests/support/pmf_test_log.h"
#include "tests/support/pmf_test_pads.h"

#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace pmf::elements::test {

using ElementRef = pmf::ObjectRef<PmfElement>;
using pmf::test::BufferRef;
using pmf::test::PadRef;
using EventRef = pmf::MiniObjectRef<PmfEvent>;

// A new element of |type| named |name| (NULL: a default name).
inline ElementRef make_element(GType type, const gchar *name = nullptr) {
  return ElementRef(pmf::kAdopt, pmf::test::make_test_element(type, name));
}

inline PadRef static_pad(PmfElement *element, const gchar *name) {
  return PadRef(pmf::kAdopt, pmf_element_get_static_pad(element, name));
}

inline PadRef request_pad(PmfElement *element, const gchar *name) {
  return PadRef(pmf::kAdopt, pmf_element_get_request_pad(element, name));
}

// The pad that the pad property |name| of |element| holds (transfer none), or NULL.
inline PmfPad *pad_property(PmfElement *element, const gchar *name) {
  PmfPad *pad = nullptr;
  g_object_get(element, name, &pad, nullptr);
  if (pad)
    pmf_object_unref(pad);
  return pad;
}

// Counts the notifications of the property |name| of |object| while it lives.
class NotifyCounter {
 public:
  NotifyCounter(gpointer object, const gchar *name) : object_(G_OBJECT(object)) {
    gchar *signal = g_strconcat("notify::", name, nullptr);
    id_ =
        g_signal_connect(object_, signal, G_CALLBACK(+[](GObject *, GParamSpec *, gpointer count) {
                           ++*static_cast<std::atomic<int> *>(count);
                         }),
                         &count_);
    g_free(signal);
  }
  ~NotifyCounter() { g_signal_handler_disconnect(object_, id_); }
  NotifyCounter(const NotifyCounter &) = delete;
  NotifyCounter &operator=(const NotifyCounter &) = delete;

  int count() const { return count_; }

 private:
  GObject *object_;
  gulong id_;
  std::atomic<int> count_ = 0;
};

// A source test pad linked to |sinkpad| and active in push mode: the test pushes through it
// from its own thread.
inline PadRef feed(PmfPad *sinkpad, const gchar *name = "feed") {
  PadRef pad = pmf::test::make_pad(name, PMF_PAD_SRC);
  EXPECT_EQ(pmf_pad_link(pad.get(), sinkpad), PMF_PAD_LINK_OK);
  pmf_pad_set_active(pad.get(), TRUE);
  return pad;
}

inline void link(PmfPad *srcpad, PmfPad *sinkpad) {
  EXPECT_EQ(pmf_pad_link(srcpad, sinkpad), PMF_PAD_LINK_OK)
      << PMF_PAD_NAME(srcpad) << " to " << PMF_PAD_NAME(sinkpad);
}

// A time segment from |start| on, running from the start of the stream.
inline PmfEvent *time_segment(gint64 start = 0, gint64 stop = -1) {
  return pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_TIME, start, stop, start);
}

// Buffer |number| (its offset) with timestamp |timestamp| (transfer full).
inline PmfBuffer *timed_buffer(guint64 number, PmfClockTime timestamp,
                               PmfClockTime duration = PMF_CLOCK_TIME_NONE) {
  PmfBuffer *buffer = pmf::test::numbered_buffer(number);
  PMF_BUFFER_TIMESTAMP(buffer) = timestamp;
  PMF_BUFFER_DURATION(buffer) = duration;
  return buffer;
}

// What a stream recorder received: a buffer, a new segment or another event.
struct Item {
  std::string kind;    // "buffer", "newsegment" or the event's name
  guint64 number = 0;  // buffer: its offset
  PmfClockTime timestamp = PMF_CLOCK_TIME_NONE;
  gint64 running_time = -1;      // buffer: in the segment received before it
  bool discont = false;          // buffer: marked discontinuous
  guint size = 0;                // buffer: bytes
  std::string caps;              // buffer: its caps as text, "" without
  bool update = false;           // new segment
  gint64 start = -1, stop = -1;  // new segment
};

// A sink pad that keeps what reaches it and follows the segments as a sink would, so that the
// running time of each buffer can be checked.
class StreamRecorder {
 public:
  PadRef make_sink(const gchar *name = "sink") {
    PadRef pad = pmf::test::make_pad(name, PMF_PAD_SINK);
    pmf_pad_set_element_private(pad.get(), this);
    pmf_pad_set_chain_function(pad.get(), chain);
    pmf_pad_set_event_function(pad.get(), event);
    pmf_pad_set_active(pad.get(), TRUE);
    return pad;
  }

  std::vector<Item> items() {
    std::lock_guard guard(lock_);
    return items_;
  }
  std::vector<Item> buffers() {
    std::vector<Item> result;
    for (Item &item : items())
      if (item.kind == "buffer")
        result.push_back(item);
    return result;
  }
  // The kinds of the items, in order.
  std::vector<std::string> kinds() {
    std::vector<std::string> result;
    for (Item &item : items())
      result.push_back(item.kind == "buffer" ? "buffer " + std::to_string(item.number) : item.kind);
    return result;
  }
  size_t size() {
    std::lock_guard guard(lock_);
    return items_.size();
  }

 private:
  static StreamRecorder *of(PmfPad *pad) {
    return static_cast<StreamRecorder *>(pmf_pad_get_element_private(pad));
  }
  static PmfFlowReturn chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
    StreamRecorder *self = of(pad);
    std::lock_guard guard(self->lock_);
    Item item{"buffer", PMF_BUFFER_OFFSET(buffer), PMF_BUFFER_TIMESTAMP(buffer)};
    item.discont = PMF_BUFFER_IS_DISCONT(buffer);
    item.size = PMF_BUFFER_SIZE(buffer);
    if (PmfCaps *caps = PMF_BUFFER_CAPS(buffer)) {
      pmf::GCharPtr text(pmf_caps_to_string(caps));
      item.caps = text.get();
    }
    if (PMF_CLOCK_TIME_IS_VALID(item.timestamp) && self->segment_.format == PMF_FORMAT_TIME) {
      const auto position = static_cast<gint64>(item.timestamp);
      item.running_time = pmf_segment_to_running_time(&self->segment_, PMF_FORMAT_TIME, position);
      pmf_segment_set_last_stop(&self->segment_, PMF_FORMAT_TIME, position);
    }
    self->items_.push_back(item);
    pmf_buffer_unref(buffer);
    return PMF_FLOW_OK;
  }
  static gboolean event(PmfPad *pad, PmfEvent *ev) noexcept {
    StreamRecorder *self = of(pad);
    std::lock_guard guard(self->lock_);
    Item item{PMF_EVENT_TYPE_NAME(ev)};
    if (PMF_EVENT_TYPE(ev) == PMF_EVENT_NEWSEGMENT) {
      gboolean update;
      gdouble rate, applied_rate;
      PmfFormat format;
      gint64 time;
      pmf_event_parse_new_segment_full(ev, &update, &rate, &applied_rate, &format, &item.start,
                                       &item.stop, &time);
      item.update = update;
      pmf_segment_set_newsegment_full(&self->segment_, update, rate, applied_rate, format,
                                      item.start, item.stop, time);
    } else if (PMF_EVENT_TYPE(ev) == PMF_EVENT_FLUSH_STOP) {
      pmf_segment_init(&self->segment_, PMF_FORMAT_UNDEFINED);
    }
    self->items_.push_back(item);
    pmf_event_unref(ev);
    return TRUE;
  }

  std::mutex lock_;
  std::vector<Item> items_;
  PmfSegment segment_ = [] {
    PmfSegment segment;
    pmf_segment_init(&segment, PMF_FORMAT_UNDEFINED);
    return segment;
  }();
};

// A pipeline whose bus the test reads. Setting it to NULL on destruction.
class Pipeline {
 public:
  Pipeline()
      : pipeline_(pmf::kAdopt, PMF_ELEMENT(pmf_object_ref_sink(pmf_pipeline_new(nullptr)))) {}
  ~Pipeline() { pmf_element_set_state(pipeline_.get(), PMF_STATE_NULL); }
  Pipeline(const Pipeline &) = delete;
  Pipeline &operator=(const Pipeline &) = delete;

  // Adds a new element of |type| named |name| and returns it (transfer none).
  PmfElement *add(GType type, const gchar *name) {
    PmfElement *element = pmf::test::make_test_element(type, name);
    EXPECT_TRUE(pmf_bin_add(PMF_BIN(pipeline_.get()), element));
    pmf_object_unref(element);
    return element;
  }

  PmfStateChangeReturn set_state(PmfState state) {
    return pmf_element_set_state(pipeline_.get(), state);
  }
  // The state the pipeline settles in within five seconds.
  PmfStateChangeReturn wait_state() {
    return pmf_element_get_state(pipeline_.get(), nullptr, nullptr,
                                 pmf::test::bound(5 * PMF_SECOND));
  }

  // The next end-of-stream or error message within |timeout|; empty when none came.
  pmf::test::MessageRef wait_end(PmfClockTime timeout = 10 * PMF_SECOND) {
    return pmf::test::pop_message(
        bus(), static_cast<PmfMessageType>(PMF_MESSAGE_EOS | PMF_MESSAGE_ERROR), timeout);
  }

  PmfBus *bus() {
    if (!bus_)
      bus_ =
          pmf::ObjectRef<PmfBus>(pmf::kAdopt, pmf_pipeline_get_bus(PMF_PIPELINE(pipeline_.get())));
    return bus_.get();
  }
  PmfElement *get() const { return pipeline_.get(); }

 private:
  ElementRef pipeline_;
  pmf::ObjectRef<PmfBus> bus_;
};

// The message of an error message, or its type's name for any other message; "none" for none.
inline std::string describe(PmfMessage *message) {
  if (!message)
    return "none";
  if (PMF_MESSAGE_TYPE(message) != PMF_MESSAGE_ERROR)
    return PMF_MESSAGE_TYPE_NAME(message);
  GError *error = nullptr;
  gchar *debug = nullptr;
  pmf_message_parse_error(message, &error, &debug);
  std::string text = std::string("error: ") + error->message + " (" + (debug ? debug : "") + ")";
  g_error_free(error);
  g_free(debug);
  return text;
}

}  // namespace pmf::elements::test
