// The gsettings module's configured sinks and sources on GSettings' memory backend and the
// build tree's compiled schema: children built from the keys, rebuilt from the settings
// thread when a key changes, parked while playing; a missing or broken description is an
// error (no fallback); the settings thread ends with the element's READY to NULL.
#include "tests/support/pmf_test_factories.h"
#include "tests/support/pmf_test_launch.h"
#include "tests/support/pmf_test_pads.h"

#include <gio/gio.h>
#include <pmf/cxx/ref.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace pmf::gsettings::test {
namespace {

using pmf::kAdopt;
using pmf::ObjectRef;
using pmf::test::LaunchPipeline;

class GSettingsElements : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_setenv("GSETTINGS_BACKEND", "memory", TRUE);
    g_setenv("GSETTINGS_SCHEMA_DIR", PMF_GSETTINGS_SCHEMA_DIR, TRUE);
  }
  void SetUp() override {
    settings_.reset(g_settings_new("org.plumora.plumora-0.10.default-elements"));
    for (const char *key : {"sounds-audiosink", "music-audiosink", "chat-audiosink", "audiosrc",
                            "videosink", "videosrc"})
      g_settings_reset(settings_.get(), key);
  }
  void set(const char *key, const char *value) {
    ASSERT_TRUE(g_settings_set_string(settings_.get(), key, value));
  }
  ObjectRef<GSettings> settings_;
};

// The names of the elements inside the child the switch bin |bin| holds.
std::string child_names(PmfElement *bin) {
  std::string names;
  PmfElement *kid = PMF_ELEMENT(PMF_BIN(bin)->children->data);
  if (!PMF_IS_BIN(kid))
    return PMF_OBJECT_NAME(kid);
  for (GList *l = g_list_last(PMF_BIN(kid)->children); l; l = l->prev)
    names += std::string(names.empty() ? "" : " ") + PMF_OBJECT_NAME(l->data);
  return names;
}

// Waits (a bound at most) until the child of |bin| is named |names|.
bool wait_for_child(PmfElement *bin, const std::string &names) {
  return pmf::test::eventually([&] { return child_names(bin) == names; });
}

// Threads of this process named |name|.
int threads_named(const char *name) {
  int count = 0;
  for (const auto &task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string text;
    std::getline(comm, text);
    count += text == name;
  }
  return count;
}

// The debug text's last line of the first error on |bus|, or "".
std::string first_error(PmfBus *bus) {
  PmfMessage *message = pmf_bus_timed_pop_filtered(bus, 0, PMF_MESSAGE_ERROR);
  if (!message)
    return "";
  GError *error = nullptr;
  gchar *debug = nullptr;
  pmf_message_parse_error(message, &error, &debug);
  std::string text = std::string(g_quark_to_string(error->domain)) + " " +
                     std::to_string(error->code) + ": " +
                     (debug && strrchr(debug, '\n') ? strrchr(debug, '\n') + 1 : "");
  g_error_free(error);
  g_free(debug);
  pmf_message_unref(message);
  return text;
}

TEST_F(GSettingsElements, Registration) {
  pmf::test::expect_factory_details("gsettingsaudiosink", PMF_RANK_NONE, "gsettings",
                                    "GSettings audio sink", "Sink/Audio",
                                    "Audio sink embedding the GSettings preferences for audio "
                                    "output");
  pmf::test::expect_factory_details("gsettingsaudiosrc", PMF_RANK_NONE, "gsettings",
                                    "GSettings audio src", "Src/Audio",
                                    "Audio src embedding the GSettings preferences for audio "
                                    "input");
  pmf::test::expect_factory("gsettingsvideosink", PMF_RANK_NONE, "gsettings");
  pmf::test::expect_factory("gsettingsvideosrc", PMF_RANK_NONE, "gsettings");
  ObjectRef<PmfElement> sink(
      kAdopt,
      PMF_ELEMENT(g_object_ref_sink(pmf_element_factory_make("gsettingsaudiosink", nullptr))));
  EXPECT_STREQ(G_OBJECT_TYPE_NAME(sink.get()), "PmfGSettingsAudioSink");
  EXPECT_STREQ(g_type_name(g_type_parent(G_OBJECT_TYPE(sink.get()))), "PmfGSettingsSwitchSink");
  GParamSpec *profile = g_object_class_find_property(G_OBJECT_GET_CLASS(sink.get()), "profile");
  ASSERT_NE(profile, nullptr);
  EXPECT_STREQ(g_type_name(profile->value_type), "PmfGSettingsAudioSinkProfile");
  EXPECT_EQ(G_PARAM_SPEC_ENUM(profile)->default_value, 0);
  gint value = -1;
  g_object_get(sink.get(), "profile", &value, nullptr);
  EXPECT_EQ(value, 1);
  // Ignored while NULL: there is no settings object to read the profile's key from.
  g_object_set(sink.get(), "profile", 2, nullptr);
  g_object_get(sink.get(), "profile", &value, nullptr);
  EXPECT_EQ(value, 1);
}

TEST_F(GSettingsElements, PlaysIntoTheConfiguredElements) {
  set("music-audiosink", "identity name=level ! fakesink name=music");
  set("videosrc", "videotestsrc num-buffers=3 name=camera");
  for (const char *description :
       {"audiotestsrc num-buffers=5 ! gsettingsaudiosink name=sink",
        "gsettingsvideosrc name=src ! video/x-raw-yuv,width=32,height=24 ! fakesink name=sink"}) {
    SCOPED_TRACE(description);
    LaunchPipeline pipeline(description);
    EXPECT_EQ(pipeline.play_to_end(), "");
  }
}

// A change of the key in use rebuilds a READY sink from the settings thread; another
// profile's key, or the profile itself while NULL, changes nothing; a new profile set while
// READY is applied at once; after NULL the settings thread is gone.
TEST_F(GSettingsElements, FollowsTheKeyWhileStopped) {
  set("music-audiosink", "fakesink name=first");
  set("chat-audiosink", "fakesink name=chat");
  LaunchPipeline pipeline("audiotestsrc num-buffers=5 ! gsettingsaudiosink name=sink");
  PmfElement *sink = pipeline.sink();
  ASSERT_EQ(pmf_element_set_state(pipeline.pipeline(), PMF_STATE_READY), PMF_STATE_CHANGE_SUCCESS);
  EXPECT_EQ(child_names(sink), "first");
  // The settings thread names itself once it runs.
  pmf::test::eventually([] { return threads_named("pmfgsettings") > 0; });
  EXPECT_EQ(threads_named("pmfgsettings"), 1);
  set("music-audiosink", "fakesink name=second");
  EXPECT_TRUE(wait_for_child(sink, "second"));
  set("sounds-audiosink", "fakesink name=sounds");
  g_usleep(100 * 1000);
  EXPECT_EQ(child_names(sink), "second");
  g_object_set(sink, "profile", 2, nullptr);
  EXPECT_EQ(child_names(sink), "chat");
  ASSERT_EQ(pmf_element_set_state(pipeline.pipeline(), PMF_STATE_NULL), PMF_STATE_CHANGE_SUCCESS);
  pmf::test::eventually([] { return threads_named("pmfgsettings") == 0; });
  EXPECT_EQ(threads_named("pmfgsettings"), 0);
  // Stopped, the sink holds its placeholder and no longer hears of changes.
  set("chat-audiosink", "fakesink name=late");
  g_usleep(50 * 1000);
  EXPECT_EQ(child_names(sink), "testsink");
}

// While playing, a changed key is parked: the playing child stays to the end of the stream.
TEST_F(GSettingsElements, ParksChangesWhilePlaying) {
  set("music-audiosink", "fakesink name=playing sync=true");
  LaunchPipeline pipeline("audiotestsrc num-buffers=20 ! gsettingsaudiosink name=sink");
  ASSERT_TRUE(pipeline.preroll());
  set("music-audiosink", "fakesink name=parked");
  g_usleep(100 * 1000);
  EXPECT_EQ(pipeline.play_to_end(), "");
  EXPECT_EQ(child_names(pipeline.sink()), "playing");
}

// No description, or one that does not build completely, fails READY with the library
// settings error, every time it is tried; nothing stands in.
TEST_F(GSettingsElements, MissingOrBrokenDescriptionIsAnError) {
  struct Case {
    const char *key, *value, *factory, *text;
  };
  for (const Case &c :
       {Case{"audiosrc", nullptr, "gsettingsaudiosrc", "Failed to render audio src from GSettings"},
        Case{"audiosrc", "audiotestsrc ! nosuchelement", "gsettingsaudiosrc",
             "Failed to render audio src from GSettings"},
        Case{"music-audiosink", "identity ! (", "gsettingsaudiosink",
             "Failed to render audio sink from GSettings"},
        Case{"videosink", "", "gsettingsvideosink",
             "Failed to render video sink from GSettings"}}) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    if (c.value)
      set(c.key, c.value);
    ObjectRef<PmfElement> pipeline(kAdopt,
                                   PMF_ELEMENT(g_object_ref_sink(pmf_pipeline_new(nullptr))));
    PmfElement *element = pmf_element_factory_make(c.factory, "configured");
    pmf_bin_add(PMF_BIN(pipeline.get()), element);
    ObjectRef<PmfBus> bus(kAdopt, pmf_element_get_bus(pipeline.get()));
    EXPECT_EQ(pmf_element_set_state(pipeline.get(), PMF_STATE_READY), PMF_STATE_CHANGE_FAILURE);
    EXPECT_EQ(first_error(bus.get()), std::string("pmf-library-error-quark 5: ") + c.text);
    // A second attempt fails alike, with nothing left of the first one.
    EXPECT_EQ(pmf_element_set_state(pipeline.get(), PMF_STATE_READY), PMF_STATE_CHANGE_FAILURE);
    EXPECT_EQ(first_error(bus.get()), std::string("pmf-library-error-quark 5: ") + c.text);
    // Reset to its placeholder.
    EXPECT_EQ(child_names(element), g_str_has_suffix(c.factory, "src") ? "testsrc" : "testsink");
    pmf_element_set_state(pipeline.get(), PMF_STATE_NULL);
    g_settings_reset(settings_.get(), c.key);
  }
}

}  // namespace
}  // namespace pmf::gsettings::test
