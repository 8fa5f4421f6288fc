// pulsesrc on a real sound server: it records what paplay plays, corks while paused, lets go
// of a waiting read when paused, offers the mixer and the probe of its source, and fails READY
// without a server.
#include <gtest/gtest.h>
#include <pmf/audio/multichannel.h>
#include <pmf/audio/pmfaudiosrc.h>
#include <pmf/interfaces/implementsinterface.h>
#include <pmf/interfaces/mixer.h>
#include <pmf/interfaces/propertyprobe.h>
#include <pmf/pmf.h>
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/plugins-oskel/ext/pulseaudio/pulse_test_util.h"
#include "tests/support/pmf_test_bound.h"
#include "tests/support/pmf_test_capture.h"
#include "tests/support/pmf_test_log.h"
#include "tests/support/pmf_test_pads.h"
#include "tests/support/pmf_test_sound_server.h"

namespace pmf::pulseaudio::test {
namespace {

using pmf::test::sound_server;

// Sample counts stand for time in the tests below: one second of mono is 48000 samples. The caps
// string after it spells the rate out again, so the two must change together.
constexpr int kRate = 48000;
constexpr const char *kMonoCaps =
    "audio/x-raw-int, rate=(int)48000, channels=(int)1, width=(int)16, depth=(int)16, "
    "signed=(boolean)true, endianness=(int)1234";

// "Corked: yes" (1) or "no" (0) of the one record stream on the server, -1 without one.
int source_output_corked() {
  // The search covers the whole listing, so the answer holds only while the server has a single
  // record stream. With two, one corked stream would give 1 whatever the other does.
  const std::string out = sound_server().pactl({"list", "source-outputs"}).out;
  if (out.find("Corked: yes") != std::string::npos)
    return 1;
  return out.find("Corked: no") != std::string::npos ? 0 : -1;
}

// Joins the bytes of all buffers captured so far and converts them once, so the result does not
// depend on where one buffer ends and the next begins.
std::vector<int16_t> captured_samples(const pmf::test::CapturePipeline &pipeline) {
  std::string bytes;
  for (const auto &buffer : pipeline.buffers())
    bytes.append(reinterpret_cast<const char *>(PMF_BUFFER_DATA(buffer.get())),
                 PMF_BUFFER_SIZE(buffer.get()));
  return samples_of(bytes);
}

TEST(PulseSrc, RecordsTheTonePaplayPlays) {
  PMF_REQUIRE_SOUND_SERVER();
  NullSink sink;
  // The file has the rate, width and channel count of the capture caps, so its one second should
  // come back as about 48000 samples.
  const std::string tone = sound_server().path("tone.wav");
  ASSERT_EQ(pmf::test::run_program(
                {pmf::test::SoundServer::program("sox"), "-n", "-r", std::to_string(kRate), "-c",
                 "1", "-b", "16", tone, "synth", "1", "sine", "440", "vol", "0.5"},
                {})
                .exit_status,
            0);

  PmfCaps *caps = pmf_caps_from_string(kMonoCaps);
  pmf::test::CapturePipeline pipeline("pulsesrc name=src device=" + sink.monitor(), caps);
  pmf_caps_unref(caps);
  PmfElement *src = pipeline.element("src");
  ASSERT_NE(pmf_element_set_state(pipeline.pipeline(), PMF_STATE_PLAYING),
            PMF_STATE_CHANGE_FAILURE);
  // The monitor carries only what plays while the stream runs. Starting paplay before the stream
  // is uncorked could lose the beginning of the tone.
  ASSERT_TRUE(pmf::test::eventually([] { return source_output_corked() == 0; }));
  // Starts out invalid, so a property read that writes nothing fails the check below.
  guint index = PA_INVALID_INDEX;
  g_object_get(src, "source-output-index", &index, NULL);
  EXPECT_NE(index, PA_INVALID_INDEX);

  // Plays into the null sink whose monitor is being recorded, and returns only once paplay has
  // exited.
  const pmf::test::ProgramRun paplay =
      pmf::test::run_program({pmf::test::SoundServer::program("paplay"), "-d", sink.name(), tone},
                             sound_server().client_env());
  EXPECT_EQ(paplay.exit_status, 0) << paplay.err;
  // The whole tone and a tenth of a second of the silence after it.
  std::vector<int16_t> recorded;
  // Captures may still be arriving after paplay exits, so each poll takes a fresh copy. With the
  // last loud sample at 60000, it goes on until more than 64800 samples are there; stopping at the
  // first loud sample would cut the tone short.
  const bool heard = pmf::test::eventually([&] {
    recorded = captured_samples(pipeline);
    const LoudPart part = loud_part(recorded);
    return part.count > 0 && recorded.size() > part.last + kRate / 10;
  });
  // Stops the pipeline before the assertion, so that a failed recording leaves it stopped too. The
  // checks below work on the copy in recorded.
  pmf_element_set_state(pipeline.pipeline(), PMF_STATE_NULL);
  ASSERT_TRUE(heard) << recorded.size() << " samples recorded";
  // The whole tone; on a loaded machine an underrun of paplay's stream may stretch it with
  // silence.
  const LoudPart part = loud_part(recorded);
  // Allows 120 samples, or 2.5 ms, to be missing at the ends, where a sine is close to zero. There
  // is no upper limit.
  EXPECT_GE(part.span(), size_t(kRate - 120));
  // At least 45600 loud samples. A 440 Hz sine crosses zero 880 times a second, so the 2400 spare
  // samples leave between two and three quiet ones for each crossing.
  EXPECT_GE(part.count, size_t(kRate * 0.95));
  g_object_get(src, "source-output-index", &index, NULL);
  EXPECT_EQ(index, PA_INVALID_INDEX) << "no stream at NULL";
}

TEST(PulseSrc, CorksWhilePausedLetsTheReadGoAndRecordsAgain) {
  PMF_REQUIRE_SOUND_SERVER();
  // The reader thread spends its time inside read, waiting for the server's next fragment: each
  // pause lets it go (a pause that did not would never complete).
  NullSink source("Microphone", true);
  PmfCaps *caps = pmf_caps_from_string(kMonoCaps);
  pmf::test::CapturePipeline pipeline("pulsesrc name=src device=" + source.name(), caps);
  pmf_caps_unref(caps);
  ASSERT_NE(pmf_element_set_state(pipeline.pipeline(), PMF_STATE_PLAYING),
            PMF_STATE_CHANGE_FAILURE);
  EXPECT_TRUE(pmf::test::eventually([] { return source_output_corked() == 0; }));
  // The second round shows that a resumed stream can be paused and resumed again.
  for (int round = 0; round < 2; round++) {
    pmf_element_set_state(pipeline.pipeline(), PMF_STATE_PAUSED);
    // Waits for the pause with a time limit. Only an outright failure is refused here, so the
    // state read from the element next is what proves that the pause completed.
    EXPECT_NE(pmf_element_get_state(pipeline.pipeline(), nullptr, nullptr,
                                    pmf::test::bound(20 * PMF_SECOND)),
              PMF_STATE_CHANGE_FAILURE);
    PmfState state = PMF_STATE_VOID_PENDING;
    // A timeout of 0 reads the current state without waiting.
    pmf_element_get_state(pipeline.element("src"), &state, nullptr, 0);
    EXPECT_EQ(state, PMF_STATE_PAUSED) << "round " << round;
    EXPECT_TRUE(pmf::test::eventually([] { return source_output_corked() == 1; }));

    // A read while paused returns at once.
    PmfAudioSrcClass *klass = PMF_AUDIO_SRC_GET_CLASS(pipeline.element("src"));
    guint8 data[64];
    // Calls the class's read directly from the test's thread. If it waited for data here, the test
    // itself would hang, as the stream is corked.
    EXPECT_EQ(klass->read(PMF_AUDIO_SRC(pipeline.element("src")), data, sizeof data), -1);

    // Counted while paused, so passing the check below takes at least three buffers more: with 10
    // here, it needs 13.
    const size_t before = pipeline.buffers().size();
    ASSERT_NE(pmf_element_set_state(pipeline.pipeline(), PMF_STATE_PLAYING),
              PMF_STATE_CHANGE_FAILURE);
    EXPECT_TRUE(pmf::test::eventually([] { return source_output_corked() == 0; }));
    // The reset of the pause is over: recording goes on.
    EXPECT_TRUE(pmf::test::eventually([&] { return pipeline.buffers().size() > before + 2; }))
        << "round " << round;
  }
  pmf_element_set_state(pipeline.pipeline(), PMF_STATE_NULL);
}

TEST(PulseSrc, DeviceNameMixerAndTheProbeOfSources) {
  PMF_REQUIRE_SOUND_SERVER();
  NullSink source("Microphone", true);
  NullSink sink("Speaker");
  PmfElement *element = pmf_element_factory_make("pulsesrc", nullptr);
  ASSERT_NE(element, nullptr);
  // No pipeline adopts this element, so the test takes over the floating reference and gives it
  // back at the end.
  pmf_object_ref_sink(element);
  g_object_set(element, "device", source.name().c_str(), NULL);
  // The mixer depends on the state: absent before READY, present in READY, and gone again after
  // the return to NULL.
  EXPECT_FALSE(pmf_implements_interface_check(element, PMF_TYPE_MIXER));
  ASSERT_EQ(pmf_element_set_state(element, PMF_STATE_READY), PMF_STATE_CHANGE_SUCCESS);

  gchar *name = nullptr;
  g_object_get(element, "device-name", &name, NULL);
  // The property gives the readable description, while device was set to the server's name for the
  // source.
  EXPECT_STREQ(name, "Microphone");
  g_free(name);

  ASSERT_TRUE(pmf_implements_interface_check(element, PMF_TYPE_MIXER));
  // The list stays the element's own, so it is not freed here.
  const GList *tracks = pmf_mixer_list_tracks(PMF_MIXER(element));
  ASSERT_EQ(g_list_length(const_cast<GList *>(tracks)), 1u);
  auto *track = PMF_MIXER_TRACK(tracks->data);
  EXPECT_STREQ(track->label, "Master");
  // Compared for equality, so an additional flag would fail as well as a missing one.
  EXPECT_EQ(track->flags, PMF_MIXER_TRACK_INPUT | PMF_MIXER_TRACK_RECORD);
  EXPECT_EQ(pmf_mixer_get_mixer_flags(PMF_MIXER(element)), PMF_MIXER_FLAG_AUTO_NOTIFICATIONS);

  // A sink's monitor counts as a source and must be listed beside the real source, but the sink
  // itself must not.
  const std::vector<std::string> devices = probed_devices(element);
  auto listed = [&](const std::string &device) {
    return std::find(devices.begin(), devices.end(), device) != devices.end();
  };
  EXPECT_TRUE(listed(source.name()));
  EXPECT_TRUE(listed(sink.monitor()));
  EXPECT_FALSE(listed(sink.name())) << "sinks are not listed";

  pmf_element_set_state(element, PMF_STATE_NULL);
  EXPECT_FALSE(pmf_implements_interface_check(element, PMF_TYPE_MIXER));
  // Listing tracks after the interface is gone must log a critical message and return null.
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_mixer_list_tracks(PMF_MIXER(element)), nullptr));
  pmf_object_unref(element);
}

TEST(PulseSrc, SixChannelsTakeTheServersPositions) {
  PMF_REQUIRE_SOUND_SERVER();
  NullSink sink;
  // These caps name six channels but no positions, so the positions found on the buffers below
  // were added during negotiation.
  PmfCaps *caps = pmf_caps_from_string(
      "audio/x-raw-int, rate=(int)48000, channels=(int)6, width=(int)16, depth=(int)16, "
      "signed=(boolean)true, endianness=(int)1234");
  pmf::test::CapturePipeline pipeline("pulsesrc device=" + sink.monitor(), caps);
  pmf_caps_unref(caps);
  ASSERT_NE(pmf_element_set_state(pipeline.pipeline(), PMF_STATE_PLAYING),
            PMF_STATE_CHANGE_FAILURE);
  ASSERT_TRUE(pmf::test::eventually([&] { return !pipeline.buffers().empty(); }));
  // The caps belong to the buffer and are not released here, unlike the position array, which is
  // the caller's to free.
  PmfCaps *negotiated = PMF_BUFFER_CAPS(pipeline.buffers().front().get());
  ASSERT_NE(negotiated, nullptr);
  PmfAudioChannelPosition *pos =
      pmf_audio_get_channel_positions(pmf_caps_get_structure(negotiated, 0));
  ASSERT_NE(pos, nullptr) << "the caps carry the positions the server chose";
  EXPECT_TRUE(pmf_audio_check_channel_positions(pos, 6));
  g_free(pos);
  pmf_element_set_state(pipeline.pipeline(), PMF_STATE_NULL);
}

// Needs no sound server, because the element never leaves its initial state and only its
// properties are used.
TEST(PulseSrc, ClientNameBackToTheDefault) {
  PmfElement *element = pmf_element_factory_make("pulsesrc", nullptr);
  ASSERT_NE(element, nullptr);
  pmf_object_ref_sink(element);
  GParamSpec *pspec = g_object_class_find_property(G_OBJECT_GET_CLASS(element), "client");
  ASSERT_NE(pspec, nullptr);
  EXPECT_TRUE(pspec->flags & PMF_PARAM_MUTABLE_READY);
  // Another name goes in first, so that the default read back later cannot simply be the untouched
  // initial value.
  g_object_set(element, "client", "other", NULL);
  // The first NULL is the value, the second ends the argument list.
  g_object_set(element, "client", NULL, NULL);
  gchar *client = nullptr;
  g_object_get(element, "client", &client, NULL);
  EXPECT_STREQ(client, G_PARAM_SPEC_STRING(pspec)->default_value);
  g_free(client);
  pmf_object_unref(element);
}

}  // namespace
}  // namespace pmf::pulseaudio::test
