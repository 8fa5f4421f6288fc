// Element chains for tests.

#include "tests/support/pmf_test_chain.h"

#include <gtest/gtest.h>

#include "tests/support/pmf_test_bound.h"

namespace pmf::test {

// Drives a few linked elements as a small pipeline: the constructor puts them on one bus,
// set_state walks them from last to first, and pop_message reads what they post.
MessageRef pop_message(PmfBus *bus, PmfMessageType types, PmfClockTime timeout) {
  return MessageRef(kAdopt, pmf_bus_timed_pop_filtered(bus, bound(timeout), types));
}

ElementChain::ElementChain(std::initializer_list<PmfElement *> elements, bool link)
    : elements_(elements), bus_(kAdopt, pmf_bus_new()) {
  for (PmfElement *element : elements_)
    pmf_element_set_bus(element, bus_.get());
  if (!link)
    return;
  // Written as i + 1 so that an empty list does not wrap below zero; three elements give the links
  // 0-1 and 1-2.
  for (std::size_t i = 0; i + 1 < elements_.size(); ++i)
    EXPECT_TRUE(pmf_element_link(elements_[i], elements_[i + 1]))
        << "linking element " << i << " to the next one";
}

ElementChain::~ElementChain() {
  EXPECT_NE(set_state(PMF_STATE_NULL), PMF_STATE_CHANGE_FAILURE);
  for (PmfElement *element : elements_) {
    pmf_element_set_bus(element, nullptr);
    pmf_object_unref(element);
  }
}

PmfStateChangeReturn ElementChain::set_state(PmfState state) {
  PmfStateChangeReturn result = PMF_STATE_CHANGE_SUCCESS;
  for (auto it = elements_.rbegin(); it != elements_.rend(); ++it) {
    PmfStateChangeReturn ret = pmf_element_set_state(*it, state);
    // Elements further upstream then keep their old state.
    if (ret == PMF_STATE_CHANGE_FAILURE)
      return ret;
    // A later SUCCESS leaves an earlier ASYNC standing.
    if (ret != PMF_STATE_CHANGE_SUCCESS)
      result = ret;
  }
  return result;
}

}  // namespace pmf::test
