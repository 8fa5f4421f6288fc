// esdsink: registered with its details, template and "host" from ESPEAKER; with no EsounD
// client here, a pipeline playing into it fails READY with the unreachable-daemon error.
#include <gtest/gtest.h>
#include <pmf/pmf.h>

#include <string>

#include "tests/support/pmf_test_chain.h"
#include "tests/support/pmf_test_launch.h"

namespace pmf::esdsink::test {
namespace {

// Checks the sink from outside: what its factory and pad announce, where its "host" property
// starts, and how a pipeline fails when the sound server can't be reached. The later tests steer
// the element through environment variables, which the whole process shares, so they unset them
// before they end.
TEST(Esdsink, RegisteredWithItsDetailsAndTemplate) {
  PmfElementFactory *factory = pmf_element_factory_find("esdsink");
  ASSERT_NE(factory, nullptr);
  EXPECT_EQ(pmf_plugin_feature_get_rank(PMF_PLUGIN_FEATURE(factory)), 64u);
  EXPECT_STREQ(pmf_element_factory_get_longname(factory), "Esound audio sink");
  EXPECT_STREQ(pmf_element_factory_get_klass(factory), "Sink/Audio");
  EXPECT_STREQ(pmf_element_factory_get_description(factory), "Plays audio to an esound server");
  PmfElement *element = pmf_element_factory_create(factory, nullptr);
  // A new element carries a floating reference; sinking it makes the test the owner, so the unref
  // at the end releases it.
  pmf_object_ref_sink(element);
  PmfPad *pad = pmf_element_get_static_pad(element, "sink");
  PmfCaps *caps = pmf_pad_get_caps(pad);
  PmfCaps *expected = pmf_caps_from_string(
      "audio/x-raw-int, endianness = (int) BYTE_ORDER, signed = (boolean) TRUE, width = (int) 16, "
      "depth = (int) 16, rate = (int) [ 1, MAX ], channels = (int) [ 1, 2 ]; audio/x-raw-int, "
      "signed = (boolean) { true, false }, width = (int) 8, depth = (int) 8, "
      "rate = (int) [ 1, MAX ], channels = (int) [ 1, 2 ]");
  // Compares the caps as sets of formats, not as text. BYTE_ORDER in the string stands for the
  // host's own byte order.
  EXPECT_TRUE(pmf_caps_is_equal(caps, expected));
  pmf_caps_unref(expected);
  pmf_caps_unref(caps);
  pmf_object_unref(pad);
  pmf_object_unref(element);
  pmf_object_unref(factory);
}

TEST(Esdsink, HostStartsFromTheEnvironment) {
  struct Case {
    const char *espeaker;  // nullptr: unset
  };
  // The unset case runs second, so it also shows that the first element's host isn't carried over
  // to a new one.
  for (const Case &c : {Case{"10.0.0.7:16001"}, Case{nullptr}}) {
    if (c.espeaker)
      g_setenv("ESPEAKER", c.espeaker, TRUE);
    else
      g_unsetenv("ESPEAKER");
    // Created after the environment is changed, because the property's starting value comes from
    // there.
    PmfElement *element = pmf_element_factory_make("esdsink", nullptr);
    pmf_object_ref_sink(element);
    gchar *host = nullptr;
    g_object_get(element, "host", &host, nullptr);
    // With the variable unset this expects a null host; an empty string would not match.
    EXPECT_STREQ(host, c.espeaker);
    g_free(host);
    g_object_set(element, "host", "otherhost", nullptr);
    g_object_get(element, "host", &host, nullptr);
    EXPECT_STREQ(host, "otherhost");
    g_free(host);
    pmf_object_unref(element);
  }
  g_unsetenv("ESPEAKER");
}

TEST(Esdsink, PlayingFailsWithTheUnreachableDaemonError) {
  g_setenv("ESD_NO_SPAWN", "0", TRUE);
  pmf::test::LaunchPipeline pipeline("audiotestsrc num-buffers=4 ! esdsink name=sink");
  EXPECT_EQ(pmf_element_set_state(pipeline.pipeline(), PMF_STATE_PLAYING),
            PMF_STATE_CHANGE_FAILURE);
  pmf::test::MessageRef message =
      pmf::test::pop_message(pipeline.bus(), PMF_MESSAGE_ERROR, PMF_SECOND);
  ASSERT_TRUE(message);
  GError *error = nullptr;
  gchar *debug = nullptr;
  pmf_message_parse_error(message.get(), &error, &debug);
  // Domain and code are checked apart from the text, since applications tell errors apart by
  // these.
  EXPECT_TRUE(g_error_matches(error, PMF_RESOURCE_ERROR, PMF_RESOURCE_ERROR_OPEN_WRITE));
  EXPECT_STREQ(error->message, "Could not establish connection to sound server");
  EXPECT_NE(std::string(debug).find("no EsounD support"), std::string::npos) << debug;
  g_error_free(error);
  g_free(debug);
  // The failed start must leave the variable as the test set it.
  EXPECT_STREQ(g_getenv("ESD_NO_SPAWN"), "0");
  g_unsetenv("ESD_NO_SPAWN");
}

}  // namespace
}  // namespace pmf::esdsink::test
