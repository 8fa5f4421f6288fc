// Test pads without elements: a recording sink pad that keeps what reaches it, numbered
// buffers, and small holders, for the pad and ghost pad tests.
#pragma once

#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/pmf_test_bound.h"

namespace pmf::test {

using PadRef = pmf::ObjectRef<PmfPad>;
using BufferRef = pmf::MiniObjectRef<PmfBuffer>;

// A new pad owned by the holder (the floating reference sunk).
inline PadRef make_pad(const gchar *name, PmfPadDirection direction) {
  return PadRef(pmf::kAdopt, PMF_PAD(pmf_object_ref_sink(pmf_pad_new(name, direction))));
}

inline PadRef make_pad_from_template(const gchar *name, PmfPadDirection direction,
                                     const gchar *caps) {
  PmfPadTemplate *templ =
      pmf_pad_template_new(name, direction, PMF_PAD_ALWAYS, pmf_caps_from_string(caps));
  return PadRef(pmf::kAdopt, PMF_PAD(pmf_object_ref_sink(pmf_pad_new_from_template(templ, name))));
}

inline pmf::CapsRef caps(const gchar *text) {
  return pmf::CapsRef(pmf::kAdopt, pmf_caps_from_string(text));
}

// A buffer whose offset is |number|, carrying |caps| when given (transfer full).
inline PmfBuffer *numbered_buffer(guint64 number, PmfCaps *caps = nullptr) {
  PmfBuffer *buffer = pmf_buffer_new_and_alloc(4);
  PMF_BUFFER_OFFSET(buffer) = number;
  pmf_buffer_set_caps(buffer, caps);
  return buffer;
}

// Waits up to five seconds (a bound, scaled by bound()) for |condition|.
inline bool eventually(const std::function<bool()> &condition) {
  using namespace std::chrono_literals;
  const auto end = std::chrono::steady_clock::now() + bound(5s);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end)
      return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// What a recording sink pad received, in order: "buffer <offset>" or the event's name.
class Recorder {
 public:
  // A sink pad whose chain, event and setcaps functions record into this recorder, active
  // in push mode.
  PadRef make_sink(const gchar *name = "sink", const gchar *template_caps = nullptr) {
    PadRef pad = template_caps ? make_pad_from_template(name, PMF_PAD_SINK, template_caps)
                               : make_pad(name, PMF_PAD_SINK);
    attach(pad.get());
    pmf_pad_set_active(pad.get(), TRUE);
    return pad;
  }

  // Records what reaches |pad| from now on.
  void attach(PmfPad *pad) {
    pmf_pad_set_element_private(pad, this);
    pmf_pad_set_chain_function(pad, chain);
    pmf_pad_set_event_function(pad, event);
    pmf_pad_set_setcaps_function(pad, setcaps);
  }

  std::vector<std::string> items() {
    std::lock_guard guard(lock_);
    return items_;
  }
  size_t size() {
    std::lock_guard guard(lock_);
    return items_.size();
  }
  std::vector<std::string> caps_set() {
    std::lock_guard guard(lock_);
    return caps_set_;
  }

  void refuse_caps(bool refuse) { refuse_caps_ = refuse; }
  void set_chain_result(PmfFlowReturn ret) { chain_result_ = ret; }

 private:
  static Recorder *of(PmfPad *pad) {
    return static_cast<Recorder *>(pmf_pad_get_element_private(pad));
  }
  void add(std::string item) {
    std::lock_guard guard(lock_);
    items_.push_back(std::move(item));
  }

  static PmfFlowReturn chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
    Recorder *self = of(pad);
    self->add("buffer " + std::to_string(PMF_BUFFER_OFFSET(buffer)));
    pmf_buffer_unref(buffer);
    return self->chain_result_;
  }
  static gboolean event(PmfPad *pad, PmfEvent *ev) noexcept {
    of(pad)->add(PMF_EVENT_TYPE_NAME(ev));
    pmf_event_unref(ev);
    return TRUE;
  }
  static gboolean setcaps(PmfPad *pad, PmfCaps *caps) noexcept {
    Recorder *self = of(pad);
    pmf::GCharPtr text(pmf_caps_to_string(caps));
    std::lock_guard guard(self->lock_);
    self->caps_set_.emplace_back(text.get());
    return !self->refuse_caps_;
  }

  std::mutex lock_;
  std::vector<std::string> items_;
  std::vector<std::string> caps_set_;
  std::atomic<bool> refuse_caps_ = false;
  std::atomic<PmfFlowReturn> chain_result_ = PMF_FLOW_OK;
};

}  // namespace pmf::test
