// A pipeline of core elements for the element tests, linked in order and run to its end,
// and the bits of messages the tests look at.
#pragma once

#include "support/pmf_test_chain.h"
#include "support/pmf_test_elements.h"

#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace pmf::test {

class ElementPipeline {
 public:
  // Adds |elements| (transfer full) to a new pipeline and links each to the next one.
  explicit ElementPipeline(std::initializer_list<PmfElement *> elements)
      : pipeline_(kAdopt, make_test_element(PMF_TYPE_PIPELINE, "pipeline")),
        bus_(kAdopt, pmf_element_get_bus(pipeline_.get())) {
    PmfElement *previous = nullptr;
    for (PmfElement *element : elements) {
      EXPECT_TRUE(pmf_bin_add(PMF_BIN(pipeline_.get()), element));
      g_object_unref(element);
      if (previous) {
        EXPECT_TRUE(pmf_element_link(previous, element));
      }
      previous = element;
    }
  }
  ~ElementPipeline() { pmf_element_set_state(pipeline_.get(), PMF_STATE_NULL); }
  ElementPipeline(const ElementPipeline &) = delete;
  ElementPipeline &operator=(const ElementPipeline &) = delete;

  PmfElement *pipeline() const { return pipeline_.get(); }
  PmfBus *bus() const { return bus_.get(); }

  // Sets PLAYING and returns the first end-of-stream or error message (empty when none came
  // within |timeout|).
  MessageRef run(PmfClockTime timeout = 30 * PMF_SECOND) {
    pmf_element_set_state(pipeline(), PMF_STATE_PLAYING);
    return pop_message(bus(), PmfMessageType(PMF_MESSAGE_EOS | PMF_MESSAGE_ERROR), timeout);
  }

 private:
  ObjectRef<PmfElement> pipeline_;
  ObjectRef<PmfBus> bus_;
};

// The error of an error message, or of a warning message.
inline GErrorPtr error_of(PmfMessage *message) {
  GError *error = nullptr;
  if (PMF_MESSAGE_TYPE(message) == PMF_MESSAGE_WARNING)
    pmf_message_parse_warning(message, &error, nullptr);
  else
    pmf_message_parse_error(message, &error, nullptr);
  return GErrorPtr(error);
}

inline std::string message_type_name(const MessageRef &message) {
  return message ? PMF_MESSAGE_TYPE_NAME(message.get()) : "(no message)";
}

}  // namespace pmf::test
