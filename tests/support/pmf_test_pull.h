// An element of the registry between a pad serving bytes held in memory and a collecting pad,
// with a bus of its own: for the elements whose sink pad pulls when upstream serves ranges and
// whose task pushes what it makes. Test fixtures derive from it.
#pragma once

#include <gtest/gtest.h>
#include <pmf/check/pmfcheck.h>
#include <pmf/pmf.h>

#include <memory>
#include <vector>

#include "tests/support/pmf_test_range.h"

namespace pmf::test {

class PullHarness {
 public:
  PullHarness() = default;
  PullHarness(const PullHarness &) = delete;
  PullHarness &operator=(const PullHarness &) = delete;
  // Brings the element down and lets it go.
  ~PullHarness() { stop(); }

  // Makes the element of |factory| between a source of |bytes| (answering size queries and
  // serving ranges as told) and the collector, and sets it PAUSED; state_ is how that went.
  void start(const char *factory, std::vector<guint8> bytes, bool answer_size = true,
             bool allow_pull = true) {
    auto source = std::make_unique<RangeSource>(std::move(bytes));
    source->answer_size(answer_size);
    source->allow_pull(allow_pull);
    start(factory, std::move(source));
  }
  // The same with a source set up by the caller.
  void start(const char *factory, std::unique_ptr<RangeSource> source) {
    source_ = std::move(source);
    element_ = pmf_check_setup_element(factory);
    bus_ = pmf_bus_new();
    pmf_element_set_bus(element_, bus_);
    sinkpad_ = pmf_element_get_static_pad(element_, "sink");
    srcpad_ = pmf_element_get_static_pad(element_, "src");
    ASSERT_EQ(pmf_pad_link(source_->pad(), sinkpad_), PMF_PAD_LINK_OK);
    ASSERT_EQ(pmf_pad_link(srcpad_, collector_.pad()), PMF_PAD_LINK_OK);
    state_ = pmf_element_set_state(element_, PMF_STATE_PAUSED);
  }

  // Brings the element to NULL, unlinks it and drops it with its bus; nothing when not started.
  void stop() {
    if (!element_)
      return;
    pmf_element_set_state(element_, PMF_STATE_NULL);
    pmf_pad_unlink(source_->pad(), sinkpad_);
    pmf_pad_unlink(srcpad_, collector_.pad());
    pmf_object_unref(sinkpad_);
    pmf_object_unref(srcpad_);
    pmf_element_set_bus(element_, NULL);
    while (PmfMessage *message = pmf_bus_pop(bus_))
      pmf_message_unref(message);
    pmf_object_unref(bus_);
    pmf_check_teardown_element(element_);
    element_ = nullptr;
  }

  std::unique_ptr<RangeSource> source_;
  Collector collector_;
  PmfElement *element_ = nullptr;
  PmfBus *bus_ = nullptr;
  PmfPad *sinkpad_ = nullptr;
  PmfPad *srcpad_ = nullptr;
  PmfStateChangeReturn state_ = PMF_STATE_CHANGE_FAILURE;
};

}  // namespace pmf::test
