// Pads for elements that pull their input and push their output from a task of their own:
// an upstream pad serving bytes held in memory in pull mode, and a downstream pad keeping the
// buffers and events that arrive, which a test can wait for.
#pragma once

#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

#include "tests/support/pmf_test_bound.h"
#include "tests/support/pmf_test_pads.h"

namespace pmf::test {

// A source pad serving |bytes| from its getrange function (short reads at the end,
// UNEXPECTED past it), answering duration queries in bytes unless told not to, and failing one
// pull when told to.
class RangeSource {
 public:
  explicit RangeSource(std::vector<guint8> bytes) : bytes_(std::move(bytes)) {
    pad_ = make_pad("src", PMF_PAD_SRC);
    pmf_pad_set_element_private(pad_.get(), this);
    pmf_pad_set_getrange_function(pad_.get(), get_range);
    pmf_pad_set_checkgetrange_function(pad_.get(), check_get_range);
    pmf_pad_set_query_function(pad_.get(), query);
  }

  PmfPad *pad() const { return pad_.get(); }
  void answer_size(bool answer) { answer_size_ = answer; }
  void allow_pull(bool allow) { allow_pull_ = allow; }
  // The first pull of |length| bytes at |offset| for which |which| holds answers |flow|
  // instead of bytes, once (as a pull broken off by a flush would); wait_failed() waits up to
  // five seconds until it has.
  void fail_once_if(std::function<bool(guint64 offset, guint length)> which, PmfFlowReturn flow) {
    std::lock_guard guard(lock_);
    fail_which_ = std::move(which);
    fail_flow_ = flow;
    failed_ = false;
  }
  bool wait_failed() {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, bound(std::chrono::seconds(5)), [&] { return failed_; });
  }

 private:
  static RangeSource *of(PmfPad *pad) {
    return static_cast<RangeSource *>(pmf_pad_get_element_private(pad));
  }
  static PmfFlowReturn get_range(PmfPad *pad, guint64 offset, guint length,
                                 PmfBuffer **buffer) noexcept {
    RangeSource *self = of(pad);
    {
      std::lock_guard guard(self->lock_);
      if (!self->failed_ && self->fail_which_ && self->fail_which_(offset, length)) {
        self->failed_ = true;
        self->changed_.notify_all();
        return self->fail_flow_;
      }
    }
    if (offset >= self->bytes_.size())
      return PMF_FLOW_UNEXPECTED;
    const guint size = guint(MIN(guint64(length), self->bytes_.size() - offset));
    *buffer = pmf_buffer_new_and_alloc(size);
    if (size)
      memcpy(PMF_BUFFER_DATA(*buffer), self->bytes_.data() + offset, size);
    PMF_BUFFER_OFFSET(*buffer) = offset;
    return PMF_FLOW_OK;
  }
  static gboolean check_get_range(PmfPad *pad) noexcept { return of(pad)->allow_pull_; }
  static gboolean query(PmfPad *pad, PmfQuery *query) noexcept {
    RangeSource *self = of(pad);
    if (PMF_QUERY_TYPE(query) != PMF_QUERY_DURATION || !self->answer_size_)
      return FALSE;
    PmfFormat format;
    pmf_query_parse_duration(query, &format, NULL);
    if (format != PMF_FORMAT_BYTES)
      return FALSE;
    pmf_query_set_duration(query, PMF_FORMAT_BYTES, gint64(self->bytes_.size()));
    return TRUE;
  }

  std::vector<guint8> bytes_;
  PadRef pad_;
  bool answer_size_ = true;
  bool allow_pull_ = true;
  // Guards the failure asked for: which pull, with which flow, whether it happened.
  std::mutex lock_;
  std::condition_variable changed_;
  std::function<bool(guint64 offset, guint length)> fail_which_;
  PmfFlowReturn fail_flow_ = PMF_FLOW_OK;
  bool failed_ = false;
};

// A sink pad keeping every buffer and event that arrives, active in push mode.
class Collector {
 public:
  Collector() {
    pad_ = make_pad("sink", PMF_PAD_SINK);
    pmf_pad_set_element_private(pad_.get(), this);
    pmf_pad_set_chain_function(pad_.get(), chain);
    pmf_pad_set_event_function(pad_.get(), event);
    pmf_pad_set_active(pad_.get(), TRUE);
  }
  ~Collector() { pmf_pad_set_active(pad_.get(), FALSE); }

  PmfPad *pad() const { return pad_.get(); }

  std::vector<BufferRef> buffers() {
    std::lock_guard guard(lock_);
    return buffers_;
  }
  std::vector<pmf::MiniObjectRef<PmfEvent>> events() {
    std::lock_guard guard(lock_);
    return events_;
  }
  // For each of events(), how many of buffers() had arrived before it.
  std::vector<std::size_t> buffers_before_events() {
    std::lock_guard guard(lock_);
    return buffers_before_events_;
  }
  guint eos_count() {
    std::lock_guard guard(lock_);
    return eos_;
  }
  // Waits up to five seconds until |count| end-of-stream events have arrived.
  bool wait_eos(guint count = 1) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, bound(std::chrono::seconds(5)), [&] { return eos_ >= count; });
  }
  void clear() {
    std::lock_guard guard(lock_);
    buffers_.clear();
    events_.clear();
    buffers_before_events_.clear();
  }

 private:
  static Collector *of(PmfPad *pad) {
    return static_cast<Collector *>(pmf_pad_get_element_private(pad));
  }
  static PmfFlowReturn chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
    Collector *self = of(pad);
    std::lock_guard guard(self->lock_);
    self->buffers_.emplace_back(pmf::kAdopt, buffer);
    return PMF_FLOW_OK;
  }
  static gboolean event(PmfPad *pad, PmfEvent *event) noexcept {
    Collector *self = of(pad);
    std::lock_guard guard(self->lock_);
    if (PMF_EVENT_TYPE(event) == PMF_EVENT_EOS)
      self->eos_++;
    self->events_.emplace_back(pmf::kAdopt, event);
    self->buffers_before_events_.push_back(self->buffers_.size());
    self->changed_.notify_all();
    return TRUE;
  }

  PadRef pad_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<BufferRef> buffers_;
  std::vector<pmf::MiniObjectRef<PmfEvent>> events_;
  std::vector<std::size_t> buffers_before_events_;
  guint eos_ = 0;
};

}  // namespace pmf::test
