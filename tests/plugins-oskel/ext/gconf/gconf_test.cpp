// The gconf module on a real GConf: a private session bus (dbus-run-session) that starts
// gconfd-2 when first asked, a private HOME for its database, keys written with gconftool-2
// as a user would. The settings layer resolves keys and builds elements with their fallbacks;
// the configured sinks and sources play into the elements their keys name, follow changes
// while stopped, park them while playing, and fall back (or fail) when nothing usable is
// stored.
#include "plugins-oskel/ext/gconf/pmfgconf.h"
#include "plugins-oskel/ext/gconf/pmfgconfaudiosink.h"
#include "tests/support/pmf_test_bound.h"
#include "tests/support/pmf_test_factories.h"
#include "tests/support/pmf_test_launch.h"
#include "tests/support/pmf_test_log.h"
#include "tests/support/pmf_test_program.h"
#include "tests/support/pmf_test_registry.h"
#include "tests/support/pmf_test_tempdir.h"

#include <pmf/cxx/ref.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace pmf::gconf::test {
namespace {

using pmf::kAdopt;
using pmf::ObjectRef;
using pmf::test::LaunchPipeline;

const char *const kKeys[] = {"default/audiosink", "default/musicaudiosink", "default/chataudiosink",
                             "default/videosink", "default/audiosrc",       "default/videosrc"};

// Writes |value| to the key below the settings directory with gconftool-2 (NULL: unsets it).
void gconftool(const char *key, const char *value) {
  const std::string full = std::string(PMF_GCONF_DIR "/") + key;
  const auto run =
      value ? pmf::test::run_program({PMF_GCONFTOOL, "--set", "--type", "string", full, value}, {})
            : pmf::test::run_program({PMF_GCONFTOOL, "--unset", full}, {});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  // The client's cache learns of the change only when the notification is dispatched: the
  // next read asks the daemon.
  gconf_client_clear_cache(pmf_gconf_get_client());
}

class GConfElements : public ::testing::Test {
 protected:
  void SetUp() override {
    // dbus-run-session gives the program its bus; without one there is no GConf to talk to.
    if (!g_getenv("DBUS_SESSION_BUS_ADDRESS"))
      GTEST_SKIP() << "not run under dbus-run-session";
    for (const char *key : kKeys)
      gconftool(key, nullptr);
  }
};

// The names of the elements inside the child of the switch bin |bin|.
std::string child_names(PmfElement *bin) {
  PmfElement *kid = PMF_ELEMENT(PMF_BIN(bin)->children->data);
  if (!PMF_IS_BIN(kid))
    return PMF_OBJECT_NAME(kid);
  std::string names;
  for (GList *l = g_list_last(PMF_BIN(kid)->children); l; l = l->prev)
    names += std::string(names.empty() ? "" : " ") + PMF_OBJECT_NAME(l->data);
  return names;
}

// The factory of the child of the switch bin |bin|.
std::string child_factory(PmfElement *bin) {
  PmfElement *kid = PMF_ELEMENT(PMF_BIN(bin)->children->data);
  PmfElementFactory *factory = pmf_element_get_factory(kid);
  return factory ? pmf_plugin_feature_get_name(PMF_PLUGIN_FEATURE(factory)) : "";
}

// Runs the default main context, where GConf's notifications arrive, until the child of
// |bin| is named |names| (3 s at most).
bool wait_for_child(PmfElement *bin, const std::string &names) {
  const gint64 end = g_get_monotonic_time() + pmf::test::bound_us(3 * G_USEC_PER_SEC);
  while (g_get_monotonic_time() < end) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (child_names(bin) == names)
      return true;
    g_usleep(5 * 1000);
  }
  return false;
}

// Lets notifications that are on their way arrive.
void settle() {
  const gint64 end = g_get_monotonic_time() + 300 * 1000;
  while (g_get_monotonic_time() < end) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_usleep(5 * 1000);
  }
}

TEST_F(GConfElements, Registration) {
  pmf::test::expect_factory_details("gconfaudiosink", PMF_RANK_NONE, "gconfelements",
                                    "GConf audio sink", "Sink/Audio",
                                    "Audio sink embedding the GConf-settings for audio output");
  pmf::test::expect_factory_details("gconfvideosink", PMF_RANK_NONE, "gconfelements",
                                    "GConf video sink", "Sink/Video",
                                    "Video sink embedding the GConf-settings for video output");
  pmf::test::expect_factory_details("gconfaudiosrc", PMF_RANK_NONE, "gconfelements",
                                    "GConf audio source", "Source/Audio",
                                    "Audio source embedding the GConf-settings for audio input");
  pmf::test::expect_factory_details("gconfvideosrc", PMF_RANK_NONE, "gconfelements",
                                    "GConf video source", "Source/Video",
                                    "Video source embedding the GConf-settings for video input");
}

TEST_F(GConfElements, SettingsLayer) {
  pmf_gconf_set_string("default/videosink", "identity name=first ! fakesink");
  pmf::GCharPtr relative(pmf_gconf_get_string("default/videosink"));
  pmf::GCharPtr absolute(pmf_gconf_get_string(PMF_GCONF_DIR "/default/videosink"));
  EXPECT_STREQ(relative.get(), "identity name=first ! fakesink");
  EXPECT_STREQ(absolute.get(), relative.get());
  EXPECT_EQ(pmf::GCharPtr(pmf_gconf_get_string("default/audiosrc")), nullptr);

  // A chain renders to a bin whose ghost sink pad leads to the first element.
  ObjectRef<PmfElement> video(kAdopt,
                              PMF_ELEMENT(g_object_ref_sink(pmf_gconf_get_default_video_sink())));
  ASSERT_TRUE(PMF_IS_BIN(video.get()));
  ObjectRef<PmfPad> ghost(kAdopt, pmf_element_get_static_pad(video.get(), "sink"));
  ASSERT_TRUE(ghost);
  ObjectRef<PmfPad> target(kAdopt, pmf_ghost_pad_get_target(PMF_GHOST_PAD(ghost.get())));
  EXPECT_STREQ(PMF_OBJECT_NAME(PMF_OBJECT_PARENT(target.get())), "first");

  // Text that does not parse, or parses only in part, falls back.
  for (const char *bad : {"identity ! (", "identity ! nosuchelement"}) {
    SCOPED_TRACE(bad);
    gconftool("default/videosink", bad);
    ObjectRef<PmfElement> fallback(
        kAdopt, PMF_ELEMENT(g_object_ref_sink(pmf_gconf_get_default_video_sink())));
    ASSERT_TRUE(fallback);
    EXPECT_STREQ(
        pmf_plugin_feature_get_name(PMF_PLUGIN_FEATURE(pmf_element_get_factory(fallback.get()))),
        "autovideosink");
  }

  // An unset audio source gives "alsasrc", or nothing with a warning when that is missing.
  ObjectRef<PmfElement> src(kAdopt,
                            PMF_ELEMENT(g_object_ref_sink(pmf_gconf_get_default_audio_src())));
  ASSERT_TRUE(src);
  EXPECT_STREQ(pmf_plugin_feature_get_name(PMF_PLUGIN_FEATURE(pmf_element_get_factory(src.get()))),
               "alsasrc");
  {
    pmf::test::WithoutFactory without("alsasrc");
    pmf::test::ExpectLog warning(G_LOG_LEVEL_WARNING,
                                 "No GConf default audio src key and alsasrc doesn't work");
    EXPECT_EQ(pmf_gconf_get_default_audio_src(), nullptr);
  }

  EXPECT_STREQ(pmf_gconf_get_key_for_sink_profile(PMF_GCONF_PROFILE_CHAT),
               PMF_GCONF_DIR "/default/chataudiosink");
  PMF_EXPECT_CRITICAL(EXPECT_STREQ(pmf_gconf_get_key_for_sink_profile(PMF_GCONF_PROFILE_NONE),
                                   PMF_GCONF_DIR "/default/audiosink"));
}

// The audio sink writes into the file sink its profile's key names.
TEST_F(GConfElements, PlaysIntoTheConfiguredSink) {
  pmf::test::TempDir dir;
  const std::string path = dir.path() + "/out.raw";
  gconftool("default/musicaudiosink", ("filesink location=" + path).c_str());
  LaunchPipeline pipeline(
      "audiotestsrc num-buffers=5 samplesperbuffer=100 ! audio/x-raw-int,width=16,depth=16,"
      "channels=1,rate=8000 ! gconfaudiosink name=sink profile=music");
  EXPECT_EQ(pipeline.play_to_end(), "");
  EXPECT_EQ(std::filesystem::file_size(path), 5u * 100u * 2u);
}

// While READY a key change swaps the child; while PLAYING it is parked until the next start.
// The same description again, or an empty one, keeps the child; a description that does not
// build gives the fallback.
TEST_F(GConfElements, FollowsTheKey) {
  gconftool("default/audiosink", "fakesink name=first");
  LaunchPipeline pipeline("audiotestsrc num-buffers=20 ! gconfaudiosink name=sink");
  PmfElement *sink = pipeline.sink();
  ASSERT_EQ(pmf_element_set_state(pipeline.pipeline(), PMF_STATE_READY), PMF_STATE_CHANGE_SUCCESS);
  EXPECT_EQ(child_names(sink), "first");
  gconftool("default/audiosink", "fakesink name=second");
  EXPECT_TRUE(wait_for_child(sink, "second"));
  for (const char *same : {"fakesink name=second", ""}) {
    gconftool("default/audiosink", same);
    settle();
    EXPECT_EQ(child_names(sink), "second");
  }
  gconftool("default/audiosink", "identity ! nosuchelement");
  settle();
  EXPECT_EQ(child_factory(sink), "autoaudiosink");

  gconftool("default/audiosink", "fakesink name=playing sync=true");
  EXPECT_TRUE(wait_for_child(sink, "playing"));
  ASSERT_TRUE(pipeline.preroll());
  gconftool("default/audiosink", "fakesink name=parked");
  settle();
  EXPECT_EQ(pipeline.play_to_end(), "");
  EXPECT_EQ(child_names(sink), "playing");
  ASSERT_EQ(pmf_element_set_state(pipeline.pipeline(), PMF_STATE_NULL), PMF_STATE_CHANGE_SUCCESS);
  ASSERT_EQ(pmf_element_set_state(pipeline.pipeline(), PMF_STATE_READY), PMF_STATE_CHANGE_SUCCESS);
  EXPECT_EQ(child_names(sink), "parked");

  // A new profile is read at the next start.
  gconftool("default/chataudiosink", "fakesink name=chat");
  g_object_set(sink, "profile", PMF_GCONF_PROFILE_CHAT, nullptr);
  EXPECT_EQ(child_names(sink), "parked");
  ASSERT_EQ(pmf_element_set_state(pipeline.pipeline(), PMF_STATE_NULL), PMF_STATE_CHANGE_SUCCESS);
  ASSERT_EQ(pmf_element_set_state(pipeline.pipeline(), PMF_STATE_READY), PMF_STATE_CHANGE_SUCCESS);
  EXPECT_EQ(child_names(sink), "chat");
}

// Nothing usable stored and the fallback missing: READY fails with the settings error.
TEST_F(GConfElements, FailsWithoutFallback) {
  gconftool("default/audiosink", "nosuchelement");
  pmf::test::WithoutFactory without("autoaudiosink");
  ObjectRef<PmfElement> pipeline(kAdopt, PMF_ELEMENT(g_object_ref_sink(pmf_pipeline_new(nullptr))));
  PmfElement *sink = pmf_element_factory_make("gconfaudiosink", nullptr);
  pmf_bin_add(PMF_BIN(pipeline.get()), sink);
  ObjectRef<PmfBus> bus(kAdopt, pmf_element_get_bus(pipeline.get()));
  {
    pmf::test::ExpectLog warning(
        G_LOG_LEVEL_WARNING, "Could not build GConf audio sink and the replacement autoaudiosink*");
    EXPECT_EQ(pmf_element_set_state(pipeline.get(), PMF_STATE_READY), PMF_STATE_CHANGE_FAILURE);
  }
  PmfMessage *message = pmf_bus_timed_pop_filtered(bus.get(), 0, PMF_MESSAGE_ERROR);
  ASSERT_NE(message, nullptr);
  GError *error = nullptr;
  gchar *debug = nullptr;
  pmf_message_parse_error(message, &error, &debug);
  EXPECT_EQ(error->domain, PMF_LIBRARY_ERROR);
  EXPECT_EQ(error->code, PMF_LIBRARY_ERROR_SETTINGS);
  EXPECT_TRUE(g_str_has_suffix(debug, "Failed to render audio sink from GConf")) << debug;
  g_error_free(error);
  g_free(debug);
  pmf_message_unref(message);
  EXPECT_EQ(child_names(sink), "testsink");
  pmf_element_set_state(pipeline.get(), PMF_STATE_NULL);
}

// The sources fill a pipeline from their keys the same way.
TEST_F(GConfElements, SourcesPlayFromTheirKeys) {
  gconftool("default/videosrc", "videotestsrc num-buffers=3");
  gconftool("default/audiosrc", "audiotestsrc num-buffers=3");
  for (const char *description :
       {"gconfvideosrc ! video/x-raw-yuv,width=32,height=24 ! fakesink name=sink",
        "gconfaudiosrc ! fakesink name=sink"}) {
    SCOPED_TRACE(description);
    LaunchPipeline pipeline(description);
    EXPECT_EQ(pipeline.play_to_end(), "");
  }
}

}  // namespace
}  // namespace pmf::gconf::test
