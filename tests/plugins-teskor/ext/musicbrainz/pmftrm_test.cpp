// "trm": registered with its details, pads and properties and the MusicBrainz tags, and
// refusing to start with a library initialisation error.
#include "tests/support/pmf_test_bound.h"
#include "tests/support/pmf_test_launch.h"

#include <pmf/cxx/ref.h>
#include <pmf/tag/musicbrainz.h>

#include <gtest/gtest.h>

#include <string>

namespace pmf::musicbrainz::test {
namespace {

TEST(Trm, IsRegisteredButCannotStart) {
  // kAdopt takes over the reference the factory returns, so it is released at the end of the
  // scope.
  ObjectRef<PmfElement> trm(kAdopt, pmf_element_factory_make("trm", nullptr));
  ASSERT_TRUE(trm);
  EXPECT_TRUE(pmf_tag_exists(PMF_TAG_MUSICBRAINZ_TRMID));
  // Starts at 0, so the 8080 expected below can only be the element's own default; the address is
  // the one property set here.
  guint port = 0;
  gchar *address = nullptr;
  g_object_set(trm.get(), "proxy-address", "proxy.invalid", nullptr);
  g_object_get(trm.get(), "proxy-port", &port, "proxy-address", &address, nullptr);
  EXPECT_EQ(port, 8080u);
  EXPECT_STREQ(address, "proxy.invalid");
  // g_object_get hands out a copy of the string, which the caller frees.
  g_free(address);
  for (const char *pad : {"sink", "src"}) {
    ObjectRef<PmfPad> p(kAdopt, pmf_element_get_static_pad(trm.get(), pad));
    EXPECT_TRUE(p) << pad;
  }

  pmf::test::LaunchPipeline pipeline("fakesrc num-buffers=1 ! trm ! fakesink");
  // The state change itself reports the failure; the reason is then read from the bus.
  EXPECT_EQ(pmf_element_set_state(pipeline.pipeline(), PMF_STATE_PLAYING),
            PMF_STATE_CHANGE_FAILURE);
  PmfMessage *message =
      pmf_bus_timed_pop_filtered(pipeline.bus(), pmf::test::bound(PMF_SECOND), PMF_MESSAGE_ERROR);
  ASSERT_NE(message, nullptr);
  GError *error = nullptr;
  pmf_message_parse_error(message, &error, nullptr);
  EXPECT_TRUE(g_error_matches(error, PMF_LIBRARY_ERROR, PMF_LIBRARY_ERROR_INIT));
  // Only this part of the text is fixed, so the rest of the message may change.
  EXPECT_NE(std::string(error->message).find("no longer exist"), std::string::npos)
      << error->message;
  g_error_free(error);
  pmf_message_unref(message);
  // Brings down the elements that did change state before the pipeline is destroyed.
  pmf_element_set_state(pipeline.pipeline(), PMF_STATE_NULL);
}

}  // namespace
}  // namespace pmf::musicbrainz::test
