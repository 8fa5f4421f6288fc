// A one-in one-out element between two test pads: a source pad that feeds its sink pad and a
// sink pad that keeps what comes out of its source pad (buffers, events, caps), for the
// tests of the base classes.
#pragma once

#include "tests/support/pmf_test_pads.h"

#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace pmf::test {

class ElementHarness {
 public:
  // Takes over |element| (transfer full), puts it between the test pads and sets it to
  // PAUSED. |sink_caps| are the caps the downstream test pad takes (its template).
  explicit ElementHarness(PmfElement *element, const gchar *sink_caps = "ANY")
      : element_(element),
        src_(make_pad("feeder", PMF_PAD_SRC)),
        sink_(make_pad_from_template("collector", PMF_PAD_SINK, sink_caps)) {
    pmf_pad_set_element_private(sink_.get(), this);
    pmf_pad_set_chain_function(sink_.get(), chain);
    pmf_pad_set_event_function(sink_.get(), event);
    pmf_pad_set_setcaps_function(sink_.get(), setcaps);
    pmf_pad_set_element_private(src_.get(), this);
    pmf_pad_set_event_function(src_.get(), upstream_event);
    pmf::ObjectRef<PmfPad> elem_sink(kAdopt, pmf_element_get_static_pad(element, "sink"));
    pmf::ObjectRef<PmfPad> elem_src(kAdopt, pmf_element_get_static_pad(element, "src"));
    EXPECT_EQ(pmf_pad_link_full(src_.get(), elem_sink.get(), PMF_PAD_LINK_CHECK_NOTHING),
              PMF_PAD_LINK_OK);
    EXPECT_EQ(pmf_pad_link_full(elem_src.get(), sink_.get(), PMF_PAD_LINK_CHECK_NOTHING),
              PMF_PAD_LINK_OK);
    pmf_pad_set_active(sink_.get(), TRUE);
    pmf_pad_set_active(src_.get(), TRUE);
    EXPECT_NE(pmf_element_set_state(element, PMF_STATE_PAUSED), PMF_STATE_CHANGE_FAILURE);
  }
  ~ElementHarness() {
    pmf_element_set_state(element_, PMF_STATE_NULL);
    pmf_pad_set_active(src_.get(), FALSE);
    pmf_pad_set_active(sink_.get(), FALSE);
    g_object_unref(element_);
  }
  ElementHarness(const ElementHarness &) = delete;
  ElementHarness &operator=(const ElementHarness &) = delete;

  PmfElement *element() const { return element_; }
  PmfPad *feeder() const { return src_.get(); }
  PmfPad *collector() const { return sink_.get(); }

  PmfFlowReturn push(PmfBuffer *buffer) { return pmf_pad_push(src_.get(), buffer); }
  gboolean push_event(PmfEvent *event) { return pmf_pad_push_event(src_.get(), event); }
  // Sends |event| upstream into the element's source pad.
  gboolean send_upstream(PmfEvent *event) { return pmf_pad_push_event(sink_.get(), event); }
  void new_time_segment() {
    push_event(pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_TIME, 0, -1, 0));
  }

  std::vector<BufferRef> buffers() {
    std::lock_guard guard(lock_);
    return buffers_;
  }
  std::vector<std::string> events() {
    std::lock_guard guard(lock_);
    return events_;
  }
  std::vector<std::string> upstream_events() {
    std::lock_guard guard(lock_);
    return upstream_events_;
  }

 private:
  static ElementHarness *of(PmfPad *pad) {
    return static_cast<ElementHarness *>(pmf_pad_get_element_private(pad));
  }
  static PmfFlowReturn chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
    ElementHarness *self = of(pad);
    std::lock_guard guard(self->lock_);
    self->buffers_.emplace_back(kAdopt, buffer);
    return PMF_FLOW_OK;
  }
  static gboolean event(PmfPad *pad, PmfEvent *ev) noexcept {
    ElementHarness *self = of(pad);
    std::lock_guard guard(self->lock_);
    self->events_.emplace_back(PMF_EVENT_TYPE_NAME(ev));
    pmf_event_unref(ev);
    return TRUE;
  }
  static gboolean upstream_event(PmfPad *pad, PmfEvent *ev) noexcept {
    ElementHarness *self = of(pad);
    std::lock_guard guard(self->lock_);
    self->upstream_events_.emplace_back(PMF_EVENT_TYPE_NAME(ev));
    pmf_event_unref(ev);
    return TRUE;
  }
  static gboolean setcaps(PmfPad *, PmfCaps *) noexcept { return TRUE; }

  PmfElement *element_;
  PadRef src_;
  PadRef sink_;
  std::mutex lock_;
  std::vector<BufferRef> buffers_;
  std::vector<std::string> events_;
  std::vector<std::string> upstream_events_;
};

// A buffer of |size| bytes counting up from |first|, with |caps| (may be NULL), timestamp
// and duration (transfer full).
inline PmfBuffer *counting_buffer(guint size, guint8 first = 0, PmfCaps *caps = nullptr,
                                  PmfClockTime timestamp = PMF_CLOCK_TIME_NONE,
                                  PmfClockTime duration = PMF_CLOCK_TIME_NONE) {
  PmfBuffer *buffer = pmf_buffer_new_and_alloc(size);
  for (guint i = 0; i < size; ++i)
    PMF_BUFFER_DATA(buffer)[i] = static_cast<guint8>(first + i);
  pmf_buffer_set_caps(buffer, caps);
  PMF_BUFFER_TIMESTAMP(buffer) = timestamp;
  PMF_BUFFER_DURATION(buffer) = duration;
  return buffer;
}

inline std::vector<guint8> bytes_of(PmfBuffer *buffer) {
  return {PMF_BUFFER_DATA(buffer), PMF_BUFFER_DATA(buffer) + PMF_BUFFER_SIZE(buffer)};
}

inline std::string caps_text(PmfCaps *caps) {
  if (!caps)
    return "(none)";
  pmf::GCharPtr text(pmf_caps_to_string(caps));
  return text.get();
}

}  // namespace pmf::test
