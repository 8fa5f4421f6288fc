// dc1394src with the real libdc1394, which finds no IEEE 1394 bus on this machine.
#include <gtest/gtest.h>
#include <pmf/pmf.h>

namespace pmf::dc1394::test {
namespace {

TEST(Dc1394NoBus, PausedFailsWithoutCameras) {
  PmfElement *src = pmf_element_factory_make("dc1394src", NULL);
  ASSERT_NE(src, nullptr);
  // Sinking the floating reference makes the test an owner, and the unref at the end gives that
  // share back.
  pmf_object_ref_sink(src);
  PmfBus *bus = pmf_bus_new();
  pmf_element_set_bus(src, bus);
  EXPECT_EQ(pmf_element_set_state(src, PMF_STATE_PAUSED), PMF_STATE_CHANGE_FAILURE);
  // With a timeout of 0 the pop only looks at what is already queued, so the error has to be
  // posted before the state change returns.
  PmfMessage *message = pmf_bus_timed_pop_filtered(bus, 0, PMF_MESSAGE_ERROR);
  ASSERT_NE(message, nullptr);
  GError *error = nullptr;
  pmf_message_parse_error(message, &error, nullptr);
  EXPECT_EQ(error->domain, PMF_RESOURCE_ERROR);
  EXPECT_EQ(error->code, PMF_RESOURCE_ERROR_NOT_FOUND);
  EXPECT_STREQ(error->message, "There were no cameras");
  g_error_free(error);
  pmf_message_unref(message);
  // The element goes back to NULL and lets go of the bus before the test drops its own references.
  pmf_element_set_state(src, PMF_STATE_NULL);
  pmf_element_set_bus(src, nullptr);
  pmf_object_unref(bus);
  pmf_object_unref(src);
}

}  // namespace
}  // namespace pmf::dc1394::test
