// pulsemixer and its controller on a real sound server: the track of a sink or a source,
// changes made with pactl notified once each, a burst of volume changes written once, the
// device probe, "device-name", and a server it cannot reach.
#include <gtest/gtest.h>
#include <pmf/interfaces/implementsinterface.h>
#include <pmf/interfaces/mixer.h>
#include <pmf/interfaces/propertyprobe.h>
#include <pmf/pmf.h>

#include <string>
#include <vector>

#include "tests/plugins-oskel/ext/pulseaudio/pulse_test_util.h"
#include "tests/support/pmf_test_bound.h"
#include "tests/support/pmf_test_chain.h"
#include "tests/support/pmf_test_log.h"
#include "tests/support/pmf_test_pads.h"
#include "tests/support/pmf_test_sound_server.h"

namespace pmf::pulseaudio::test {
namespace {

using pmf::test::sound_server;

// A pulsemixer with a bus of its own, at READY on |device|.
class Mixer {
 public:
  explicit Mixer(const std::string &device, const char *server = nullptr) {
    element_ = pmf_element_factory_make("pulsemixer", nullptr);
    pmf_object_ref_sink(element_);
    bus_ = pmf_bus_new();
    pmf_element_set_bus(element_, bus_);
    g_object_set(element_, "device", device.c_str(), "server", server, NULL);
    ready_ = pmf_element_set_state(element_, PMF_STATE_READY) == PMF_STATE_CHANGE_SUCCESS;
  }
  ~Mixer() {
    pmf_element_set_state(element_, PMF_STATE_NULL);
    // Queued messages hold the element, which holds the bus.
    while (PmfMessage *message = pmf_bus_pop(bus_))
      pmf_message_unref(message);
    pmf_object_unref(element_);
    pmf_object_unref(bus_);
  }
  Mixer(const Mixer &) = delete;
  Mixer &operator=(const Mixer &) = delete;

  bool ready() const { return ready_; }
  PmfElement *element() const { return element_; }
  PmfBus *bus() const { return bus_; }
  PmfMixer *mixer() const { return PMF_MIXER(element_); }
  bool has_mixer() const { return pmf_implements_interface_check(element_, PMF_TYPE_MIXER); }
  PmfMixerTrack *track() const {
    const GList *tracks = pmf_mixer_list_tracks(mixer());
    return tracks ? PMF_MIXER_TRACK(tracks->data) : nullptr;
  }
  std::string device_name() const {
    gchar *name = nullptr;
    g_object_get(element_, "device-name", &name, NULL);
    std::string out = name ? name : "(none)";
    g_free(name);
    return out;
  }

  // Waits (up to 10 s) for the next mixer message of |type|, keeping the others it passes in
  // the tally; whether it came. |volumes| receives a volume message's values.
  bool wait_for(PmfMixerMessageType type, std::vector<int> *volumes = nullptr) {
    for (;;) {
      PmfMessage *message =
          pmf_bus_timed_pop_filtered(bus_, pmf::test::bound(10 * PMF_SECOND), PMF_MESSAGE_ELEMENT);
      if (!message)
        return false;
      const PmfMixerMessageType got = pmf_mixer_message_get_type(message);
      tally_.push_back(got);
      if (got == PMF_MIXER_MESSAGE_VOLUME_CHANGED && volumes)
        *volumes = volumes_of(message);
      pmf_message_unref(message);
      if (got == type)
        return true;
    }
  }
  // Every mixer message taken so far, and those still queued.
  std::vector<PmfMixerMessageType> tally() {
    while (PmfMessage *message = pmf_bus_timed_pop_filtered(bus_, 0, PMF_MESSAGE_ELEMENT)) {
      tally_.push_back(pmf_mixer_message_get_type(message));
      pmf_message_unref(message);
    }
    return tally_;
  }

  static std::vector<int> volumes_of(PmfMessage *message) {
    std::vector<int> out;
    const GValue *array = pmf_structure_get_value(pmf_message_get_structure(message), "volumes");
    for (guint i = 0; array && i < pmf_value_array_get_size(array); i++)
      out.push_back(g_value_get_int(pmf_value_array_get_value(array, i)));
    return out;
  }

 private:
  PmfElement *element_ = nullptr;
  PmfBus *bus_ = nullptr;
  bool ready_ = false;
  std::vector<PmfMixerMessageType> tally_;
};

size_t count(const std::vector<PmfMixerMessageType> &tally, PmfMixerMessageType type) {
  return size_t(std::count(tally.begin(), tally.end(), type));
}

TEST(PulseMixer, TheTrackOfASinkAndOfASource) {
  PMF_REQUIRE_SOUND_SERVER();
  NullSink sink("Speaker");
  ASSERT_EQ(sound_server().pactl({"set-sink-mute", sink.name(), "1"}).exit_status, 0);
  {
    Mixer m(sink.name());
    ASSERT_TRUE(m.ready());
    ASSERT_TRUE(m.has_mixer());
    ASSERT_NE(m.track(), nullptr);
    EXPECT_STREQ(m.track()->label, "Master");
    EXPECT_EQ(int(m.track()->flags), 22) << "output, master and mute";
    EXPECT_EQ(m.track()->num_channels, 2);
    EXPECT_EQ(m.track()->max_volume, 65536);
    EXPECT_EQ(m.device_name(), "Playback: Speaker");
  }
  NullSink source("Microphone", true);
  {
    // A sink query for the name fails as no such entity; the source is found.
    Mixer m(source.name());
    ASSERT_TRUE(m.ready());
    ASSERT_NE(m.track(), nullptr);
    EXPECT_EQ(m.track()->flags, PMF_MIXER_TRACK_INPUT | PMF_MIXER_TRACK_RECORD);
    EXPECT_EQ(m.device_name(), "Capture: Microphone");
  }
}

TEST(PulseMixer, FollowsPactlWithOneNotificationEach) {
  PMF_REQUIRE_SOUND_SERVER();
  NullSink sink;
  NullSink other("Other");
  Mixer m(sink.name());
  ASSERT_TRUE(m.has_mixer());
  // A change of another device is none of this mixer's.
  ASSERT_EQ(sound_server().pactl({"set-sink-volume", other.name(), "20000"}).exit_status, 0);
  ASSERT_EQ(sound_server().pactl({"set-sink-volume", sink.name(), "32768"}).exit_status, 0);
  std::vector<int> volumes;
  ASSERT_TRUE(m.wait_for(PMF_MIXER_MESSAGE_VOLUME_CHANGED, &volumes));
  EXPECT_EQ(volumes, (std::vector<int>{32768, 32768}));
  std::vector<gint> read(2, 0);
  pmf_mixer_get_volume(m.mixer(), m.track(), read.data());
  EXPECT_EQ(read, (std::vector<gint>{32768, 32768}));

  ASSERT_EQ(sound_server().pactl({"set-sink-mute", sink.name(), "1"}).exit_status, 0);
  ASSERT_TRUE(m.wait_for(PMF_MIXER_MESSAGE_MUTE_TOGGLED));
  EXPECT_TRUE(m.track()->flags & PMF_MIXER_TRACK_MUTE);
  // The events of the volume change came before those of the mute change.
  const auto tally = m.tally();
  EXPECT_EQ(count(tally, PMF_MIXER_MESSAGE_VOLUME_CHANGED), 1u);
  EXPECT_EQ(count(tally, PMF_MIXER_MESSAGE_MUTE_TOGGLED), 1u);
}

TEST(PulseMixer, ABurstOfChangesReachesTheServerAsItsLastValue) {
  PMF_REQUIRE_SOUND_SERVER();
  NullSink sink;
  Mixer m(sink.name());
  Mixer watcher(sink.name());
  ASSERT_TRUE(m.has_mixer());
  ASSERT_TRUE(watcher.has_mixer());
  for (gint level : {10000, 20000, 30000}) {
    gint volumes[2] = {level, level};
    pmf_mixer_set_volume(m.mixer(), m.track(), volumes);
  }
  // What the application set is what it reads back at once.
  gint read[2] = {0, 0};
  pmf_mixer_get_volume(m.mixer(), m.track(), read);
  EXPECT_EQ(read[0], 30000);

  // Another client of the server sees one change only, to the last value.
  std::vector<int> seen;
  ASSERT_TRUE(watcher.wait_for(PMF_MIXER_MESSAGE_VOLUME_CHANGED, &seen));
  EXPECT_EQ(seen, (std::vector<int>{30000, 30000}));
  ASSERT_EQ(sound_server().pactl({"set-sink-mute", sink.name(), "1"}).exit_status, 0);
  ASSERT_TRUE(watcher.wait_for(PMF_MIXER_MESSAGE_MUTE_TOGGLED));
  EXPECT_EQ(count(watcher.tally(), PMF_MIXER_MESSAGE_VOLUME_CHANGED), 1u);
  const std::string volume = sound_server().pactl({"get-sink-volume", sink.name()}).out;
  EXPECT_NE(volume.find("30000"), std::string::npos) << volume;
}

TEST(PulseMixer, ProbesSinksThenSources) {
  PMF_REQUIRE_SOUND_SERVER();
  NullSink sink;
  PmfElement *element = pmf_element_factory_make("pulsemixer", nullptr);
  pmf_object_ref_sink(element);
  PmfPropertyProbe *probe = PMF_PROPERTY_PROBE(element);
  ASSERT_TRUE(pmf_property_probe_needs_probe_name(probe, "device"));
  const std::vector<std::string> devices = probed_devices(element);
  ASSERT_FALSE(devices.empty());
  const auto at = [&](const std::string &device) {
    return std::find(devices.begin(), devices.end(), device) - devices.begin();
  };
  ASSERT_LT(size_t(at(sink.name())), devices.size());
  ASSERT_LT(size_t(at(sink.monitor())), devices.size());
  // Every sink comes before every source.
  size_t sinks = 0;
  while (sinks < devices.size() && devices[sinks].find(".monitor") == std::string::npos)
    sinks++;
  for (size_t i = sinks; i < devices.size(); i++) {
    EXPECT_NE(devices[i].find(".monitor"), std::string::npos) << devices[i];
  }

  // Another server: the list is forgotten; one that is not there gives none.
  const int threads = thread_count();
  g_object_set(element, "server", "unix:/nonexistent/pmf-no-server", NULL);
  EXPECT_TRUE(pmf_property_probe_needs_probe_name(probe, "device"));
  EXPECT_EQ(pmf_property_probe_get_values_name(probe, "device"), nullptr);
  pmf_property_probe_probe_property_name(probe, "device");
  EXPECT_TRUE(pmf_property_probe_needs_probe_name(probe, "device"));
  EXPECT_EQ(pmf_property_probe_get_values_name(probe, "device"), nullptr);
  EXPECT_EQ(thread_count(), threads);
  pmf_object_unref(element);
}

// Without a server READY fails as pulsesink's does, and no mixer is there.
TEST(PulseMixer, WithoutAServerReadyFailsAndNoMixer) {
  const int threads = thread_count();
  {
    Mixer m("whatever", "unix:/nonexistent/pmf-no-server");
    EXPECT_FALSE(m.ready());
    pmf::test::MessageRef message = pmf::test::pop_message(m.bus(), PMF_MESSAGE_ERROR, 0);
    ASSERT_TRUE(message);
    GError *error = nullptr;
    pmf_message_parse_error(message.get(), &error, nullptr);
    EXPECT_TRUE(g_error_matches(error, PMF_RESOURCE_ERROR, PMF_RESOURCE_ERROR_FAILED));
    EXPECT_EQ(std::string(error->message).rfind("Failed to connect: ", 0), 0u) << error->message;
    g_error_free(error);
    EXPECT_FALSE(m.has_mixer());
    EXPECT_EQ(m.device_name(), "(none)");
    PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_mixer_list_tracks(m.mixer()), nullptr));
    gint volumes[2] = {0, 0};
    PMF_EXPECT_CRITICAL(pmf_mixer_set_volume(m.mixer(), nullptr, volumes));
  }
  EXPECT_EQ(thread_count(), threads);
}

}  // namespace
}  // namespace pmf::pulseaudio::test
