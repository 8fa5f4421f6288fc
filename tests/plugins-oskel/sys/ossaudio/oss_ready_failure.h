// The check both ossaudio test programs make of an element that cannot open its device.
#pragma once

#include <gtest/gtest.h>
#include <pmf/pmf.h>

#include <chrono>

namespace pmf::ossaudio::test {

// NULL to READY of |element| (sunk) fails within a second, posting a resource error of
// |code| with |text|; the element is back in NULL afterwards.
inline void expect_ready_fails(PmfElement *element, gint code, const char *text) {
  PmfBus *bus = pmf_bus_new();
  pmf_element_set_bus(element, bus);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(pmf_element_set_state(element, PMF_STATE_READY), PMF_STATE_CHANGE_FAILURE);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  if (PmfMessage *message = pmf_bus_timed_pop_filtered(bus, 0, PMF_MESSAGE_ERROR)) {
    GError *error = nullptr;
    pmf_message_parse_error(message, &error, nullptr);
    EXPECT_EQ(error->domain, PMF_RESOURCE_ERROR);
    EXPECT_EQ(error->code, code);
    EXPECT_STREQ(error->message, text);
    g_error_free(error);
    pmf_message_unref(message);
  } else {
    ADD_FAILURE() << "no error posted";
  }
  pmf_element_set_state(element, PMF_STATE_NULL);
  pmf_element_set_bus(element, nullptr);
  pmf_object_unref(bus);
}

}  // namespace pmf::ossaudio::test
