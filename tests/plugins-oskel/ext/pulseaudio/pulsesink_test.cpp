// pulsesink on a real sound server: what it plays is heard whole on the server, corked while
// paused, drained at the end, with its stream properties; "device-name", the probe of sinks,
// and a server the sink and the source cannot reach.
#include <gtest/gtest.h>
#include <pmf/audio/pmfbaseaudiosink.h>
#include <pmf/interfaces/propertyprobe.h>
#include <pmf/pmf.h>

#include <atomic>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "tests/plugins-oskel/ext/pulseaudio/pulse_test_util.h"
#include "tests/support/pmf_test_bound.h"
#include "tests/support/pmf_test_factories.h"
#include "tests/support/pmf_test_launch.h"
#include "tests/support/pmf_test_pads.h"
#include "tests/support/pmf_test_sound_server.h"
#include "tests/support/pmf_test_watchdog.h"

namespace pmf::pulseaudio::test {
namespace {

using pmf::test::sound_server;

constexpr int kRate = 48000;
constexpr int kToneSamples = 50 * 960;  // one second

TEST(PulseSink, Registered) {
  pmf::test::expect_module({"pulseaudio", "PulseAudio plugin library", "0.10.30.1",
                            "pmf-plugins-oskel", "Plumora Oskel", "2012-01-13T19:16Z"});
  pmf::test::expect_factory("pulsesink", 266, "pulseaudio");
  pmf::test::expect_factory("pulsesrc", 266, "pulseaudio");
  pmf::test::expect_factory("pulsemixer", 0, "pulseaudio");
}

// The lines of `pactl list short sink-inputs`.
std::vector<std::string> sink_inputs() {
  return pmf::test::lines_of(sound_server().pactl({"list", "short", "sink-inputs"}).out);
}

TEST(PulseSink, TheServerHearsTheWholeTone) {
  PMF_REQUIRE_SOUND_SERVER();
  NullSink sink;
  // parec records the sink's monitor; its stream is there before the tone starts.
  const size_t recorders =
      pmf::test::lines_of(sound_server().pactl({"list", "short", "source-outputs"}).out).size();
  pmf::test::RunningProgram parec(
      {pmf::test::SoundServer::program("parec"), "--latency-msec=20", "-d", sink.monitor(),
       "--format=s16le", "--rate=" + std::to_string(kRate), "--channels=1", "--raw"},
      sound_server().client_env());
  ASSERT_TRUE(pmf::test::eventually([&] {
    return pmf::test::lines_of(sound_server().pactl({"list", "short", "source-outputs"}).out)
               .size() > recorders;
  }));

  pmf::test::LaunchPipeline pipeline(
      "audiotestsrc num-buffers=50 samplesperbuffer=960 freq=440 volume=0.5 ! "
      "audio/x-raw-int, rate=(int)48000, channels=(int)1, width=(int)16, depth=(int)16, "
      "signed=(boolean)true, endianness=(int)1234 ! pulsesink name=sink device=" +
      sink.name());
  EXPECT_EQ(pipeline.play_to_end(), "");
  pmf_element_set_state(pipeline.pipeline(), PMF_STATE_NULL);

  // Everything played before the end of the stream: what parec still gets is the monitor's
  // silence after the tone.
  std::vector<int16_t> recorded;
  const bool tail_heard = pmf::test::eventually([&] {
    parec.read_for(10000);
    recorded = samples_of(parec.output());
    const LoudPart part = loud_part(recorded);
    return part.count > 0 && recorded.size() > part.last + kRate / 10;
  });
  parec.send_signal(SIGTERM);
  parec.finish(5 * G_USEC_PER_SEC);
  ASSERT_TRUE(tail_heard) << recorded.size() << " samples recorded";
  const LoudPart part = loud_part(recorded);
  // A 440 Hz sine is beyond the threshold for 96 % of its samples; one period is 109 samples.
  // On a loaded machine an underrun may stretch the tone with silence, and the recording of the
  // monitor has been seen to miss up to 10 ms at an end of the tone, as it misses blocks
  // elsewhere: 20 ms are allowed there.
  EXPECT_GE(part.span(), size_t(kToneSamples - kRate / 50));
  EXPECT_GE(part.count, size_t(kToneSamples * 0.95));
}

TEST(PulseSink, CorkedWhilePausedAndPlayingAgain) {
  PMF_REQUIRE_SOUND_SERVER();
  NullSink sink;
  pmf::test::LaunchPipeline pipeline("audiotestsrc ! pulsesink name=sink device=" + sink.name());
  // The stream carries the stream properties.
  PmfStructure *properties = pmf_structure_new("props", "media.role", G_TYPE_STRING, "music", NULL);
  g_object_set(pipeline.sink(), "stream-properties", properties, NULL);
  pmf_structure_free(properties);
  auto corked = [] {
    const std::string out = sound_server().pactl({"list", "sink-inputs"}).out;
    if (out.find("Corked: yes") != std::string::npos)
      return 1;
    return out.find("Corked: no") != std::string::npos ? 0 : -1;
  };
  ASSERT_NE(pmf_element_set_state(pipeline.pipeline(), PMF_STATE_PLAYING),
            PMF_STATE_CHANGE_FAILURE);
  EXPECT_TRUE(pmf::test::eventually([&] { return corked() == 0; })) << "playing";
  EXPECT_NE(sound_server().pactl({"list", "sink-inputs"}).out.find("media.role = \"music\""),
            std::string::npos);
  pmf_element_set_state(pipeline.pipeline(), PMF_STATE_PAUSED);
  pmf_element_get_state(pipeline.pipeline(), nullptr, nullptr, pmf::test::bound(10 * PMF_SECOND));
  EXPECT_TRUE(pmf::test::eventually([&] { return corked() == 1; })) << "paused";
  pmf_element_set_state(pipeline.pipeline(), PMF_STATE_PLAYING);
  EXPECT_TRUE(pmf::test::eventually([&] { return corked() == 0; })) << "playing again";
  pmf_element_set_state(pipeline.pipeline(), PMF_STATE_NULL);
  EXPECT_TRUE(sink_inputs().empty()) << "the stream is gone at NULL";
}

// A player's progress bar asks the position while the sink's own clock runs the pipeline:
// the answer comes, and moves on with what is heard.
TEST(PulseSink, AnswersThePositionOnItsOwnClock) {
  PMF_REQUIRE_SOUND_SERVER();
  NullSink sink;
  constexpr int kRuns = 200;
  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE(run);
    pmf::test::LaunchPipeline pipeline("audiotestsrc ! pulsesink name=sink device=" + sink.name());
    ASSERT_NE(pmf_element_set_state(pipeline.pipeline(), PMF_STATE_PLAYING),
              PMF_STATE_CHANGE_FAILURE);
    ASSERT_EQ(pmf_element_get_state(pipeline.pipeline(), nullptr, nullptr, 10 * PMF_SECOND),
              PMF_STATE_CHANGE_SUCCESS);
    pmf::ObjectRef<PmfClock> clock(pmf::kAdopt,
                                   pmf_element_get_clock(PMF_ELEMENT(pipeline.pipeline())));
    ASSERT_EQ(clock.get(), PMF_BASE_AUDIO_SINK(pipeline.sink())->provided_clock);
    pmf::test::Watchdog bound("a position query of pulsesink on its own clock");
    gint64 first = -1;
    EXPECT_TRUE(pmf::test::eventually([&] {
      gint64 position = -1;
      PmfFormat format = PMF_FORMAT_TIME;
      if (!pmf_element_query_position(pipeline.pipeline(), &format, &position))
        return false;
      if (first == -1)
        first = position;
      return position > first;
    }));
    pmf_element_set_state(pipeline.pipeline(), PMF_STATE_NULL);
  }
}

TEST(PulseSink, DeviceNameAndTheProbeOfSinks) {
  PMF_REQUIRE_SOUND_SERVER();
  NullSink sink("Loudspeaker");
  PmfElement *element = pmf_element_factory_make("pulsesink", nullptr);
  ASSERT_NE(element, nullptr);
  g_object_set(element, "device", sink.name().c_str(), NULL);
  gchar *name = nullptr;
  g_object_get(element, "device-name", &name, NULL);
  EXPECT_EQ(name, nullptr) << "no connection before READY";
  ASSERT_EQ(pmf_element_set_state(element, PMF_STATE_READY), PMF_STATE_CHANGE_SUCCESS);
  g_object_get(element, "device-name", &name, NULL);
  EXPECT_STREQ(name, "Loudspeaker");
  g_free(name);

  PmfPropertyProbe *probe = PMF_PROPERTY_PROBE(element);
  EXPECT_TRUE(pmf_property_probe_needs_probe_name(probe, "device"));
  const std::vector<std::string> devices = probed_devices(element);
  ASSERT_FALSE(devices.empty());
  EXPECT_NE(std::find(devices.begin(), devices.end(), sink.name()), devices.end());
  for (const std::string &device : devices) {
    EXPECT_EQ(device.find(".monitor"), std::string::npos) << "a source listed: " << device;
  }
  EXPECT_FALSE(pmf_property_probe_needs_probe_name(probe, "device"));

  pmf_element_set_state(element, PMF_STATE_NULL);
  pmf_object_unref(element);
}

// "device-name" is asked of the connection a state change makes and ends: read from another
// thread while the element goes up and down, it is the name or nothing.
TEST(PulseElements, DeviceNameReadWhileTheStateChanges) {
  PMF_REQUIRE_SOUND_SERVER();
  NullSink sink("Loudspeaker");
  for (const char *factory : {"pulsesink", "pulsesrc", "pulsemixer"}) {
    SCOPED_TRACE(factory);
    PmfElement *element = pmf_element_factory_make(factory, nullptr);
    ASSERT_NE(element, nullptr);
    const std::string device = std::string(factory) == "pulsesrc" ? sink.monitor() : sink.name();
    g_object_set(element, "device", device.c_str(), NULL);
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::thread reader([&] {
      while (!stop.load()) {
        gchar *name = nullptr;
        g_object_get(element, "device-name", &name, NULL);
        if (name) {
          EXPECT_NE(std::string(name).find("Loudspeaker"), std::string::npos) << name;
        }
        g_free(name);
        reads.fetch_add(1);
      }
    });
    for (int round = 0; round < 10; ++round) {
      const int before = reads.load();
      ASSERT_EQ(pmf_element_set_state(element, PMF_STATE_READY), PMF_STATE_CHANGE_SUCCESS);
      while (reads.load() < before + 2)
        std::this_thread::yield();
      pmf_element_set_state(element, PMF_STATE_NULL);
    }
    stop.store(true);
    reader.join();
    pmf_object_unref(element);
  }
}

TEST(PulseElements, AnUnreachableServerFailsReadyAndLeavesNoThread) {
  for (const char *factory : {"pulsesink", "pulsesrc"}) {
    SCOPED_TRACE(factory);
    const int threads = thread_count();
    PmfElement *element = pmf_element_factory_make(factory, nullptr);
    ASSERT_NE(element, nullptr);
    g_object_set(element, "server", "unix:/nonexistent/pmf-no-server", NULL);
    const std::string error = ready_error(element);
    EXPECT_EQ(error.rfind("Failed to connect: ", 0), 0u) << error;
    EXPECT_EQ(thread_count(), threads);
  }
}

}  // namespace
}  // namespace pmf::pulseaudio::test
