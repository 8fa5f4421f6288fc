// oss4src as the oss4 module registers it, on a simulated OSS 4 device: it records the
// device's signal, offers the device's recording sources as input tracks with record
// selection and recording volume, and fails READY on devices it cannot use.
#include <gtest/gtest.h>
#include <pmf/interfaces/implementsinterface.h>
#include <pmf/interfaces/mixer.h>
#include <pmf/pmf.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/plugins-oskel/sys/ossaudio/oss_ready_failure.h"
#include "tests/support/pmf_devsim.h"
#include "tests/support/pmf_oss4_sim.h"
#include "tests/support/pmf_test_capture.h"
#include "tests/support/pmf_test_factories.h"
#include "tests/support/pmf_test_log.h"

namespace pmf::oss4::test {
namespace {

using pmf::test::SimOss4Dsp;
using pmf::test::SimOssDsp;

// The tests attach a simulated device at this path and give the same path to the element's device
// property. The two have to match, since the path is the only link between element and simulation.
constexpr const char *kDsp = "/dev/pmf-sim-oss4-dsp1";

// A new oss4src on |device| (floating reference sunk).
PmfElement *make_source(const char *device) {
  // The factory returns a floating reference, and sinking it makes the caller the owner, who must
  // unref the element. The result is null when the factory cannot make one, so callers check it
  // before use.
  PmfElement *src = pmf_element_factory_make("oss4src", NULL);
  if (src) {
    pmf_object_ref_sink(src);
    g_object_set(src, "device", device, NULL);
  }
  return src;
}

TEST(Oss4Src, RecordsTheDevicesSignal) {
  pmf::test::expect_factory("oss4src", PMF_RANK_SECONDARY + 1, "oss4");
  // The test keeps its own shared pointer, so the format, channels and rate the element set can
  // still be read after the pipeline is gone.
  auto device = std::make_shared<SimOss4Dsp>(SimOss4Dsp::Setup{});
  pmf::test::devsim::Attachment attached(kDsp, device);
  std::vector<guint8> recorded;
  {
    // The inner block destroys the pipeline before the descriptor count at the end. The filter
    // leaves one format to negotiate, 16-bit little-endian stereo at 16000, and num-buffers ends
    // the stream without outside help.
    pmf::test::CapturePipeline pipeline(
        std::string("oss4src num-buffers=20 device=") + kDsp +
        " ! audio/x-raw-int, width=(int)16, depth=(int)16, signed=(boolean)true, "
        "endianness=(int)1234, rate=(int)16000, channels=(int)2");
    EXPECT_EQ(pipeline.play_to_end(), "");
    for (const auto &buffer : pipeline.buffers())
      recorded.insert(recorded.end(), PMF_BUFFER_DATA(buffer.get()),
                      PMF_BUFFER_DATA(buffer.get()) + PMF_BUFFER_SIZE(buffer.get()));
  }
  EXPECT_EQ(device->classic().format(), SimOssDsp::kS16Le);
  EXPECT_EQ(device->classic().channels(), 2);
  EXPECT_EQ(device->classic().rate(), 16000);
  // The loop below would pass on an empty recording, so a minimum length is required first.
  ASSERT_GT(recorded.size(), 1000u);
  // The simulated signal counts up by one per byte and wraps at kSignalPeriod. Comparing
  // neighbours needs no known starting phase, and a repeated or swapped byte breaks the sequence.
  for (std::size_t i = 1; i < recorded.size(); i++) {
    ASSERT_EQ(recorded[i], (recorded[i - 1] + 1) % SimOssDsp::kSignalPeriod) << "byte " << i;
  }
  EXPECT_EQ(pmf::test::devsim::open_descriptors(), 0u);
}

TEST(Oss4Src, ReadyFailsOnDevicesItCannotUse) {
  // This device is a plain SimOssDsp, not a SimOss4Dsp, so something answers at the path but is
  // refused with the longer message about the unsupported version.
  pmf::test::devsim::Attachment attached(
      kDsp, std::make_shared<SimOssDsp>(SimOssDsp::kS16Le, SimOssDsp::all_rates(1, 96000)));
  PmfElement *src = make_source(kDsp);
  ASSERT_NE(src, nullptr);
  pmf::ossaudio::test::expect_ready_fails(
      src, PMF_RESOURCE_ERROR_OPEN_READ,
      "Could not open audio device for recording. This version of the Open Sound System is not "
      "supported by this element.");
  // Nothing is attached at this path, so only the short message is expected. The same element can
  // be used again because expect_ready_fails returns it to NULL and takes its bus away.
  g_object_set(src, "device", "/dev/pmf-sim-no-dsp", NULL);
  pmf::ossaudio::test::expect_ready_fails(src, PMF_RESOURCE_ERROR_OPEN_READ,
                                          "Could not open audio device for recording.");
  pmf_object_unref(src);
}

// An open oss4src on a device of |setup|, its mixer, and the device.
class InputTracks : public ::testing::Test {
 protected:
  // The device must be attached before the element goes to READY, because that change opens it.
  // The mixer interface is checked on both sides of the change: it is absent while closed and
  // present once open.
  void open(SimOss4Dsp::Setup setup) {
    device_ = std::make_shared<SimOss4Dsp>(std::move(setup));
    attached_ = std::make_unique<pmf::test::devsim::Attachment>(kDsp, device_);
    src_ = make_source(kDsp);
    ASSERT_NE(src_, nullptr);
    EXPECT_FALSE(pmf_implements_interface_check(src_, PMF_TYPE_MIXER));
    ASSERT_EQ(pmf_element_set_state(src_, PMF_STATE_READY), PMF_STATE_CHANGE_SUCCESS);
    EXPECT_TRUE(pmf_implements_interface_check(src_, PMF_TYPE_MIXER));
  }
  // This runs before the fixture's members are destroyed, so the source closes while its simulated
  // device is still attached. The pointer stays null if no element was made.
  void TearDown() override {
    if (src_) {
      pmf_element_set_state(src_, PMF_STATE_NULL);
      pmf_object_unref(src_);
    }
  }
  PmfMixer *mixer() { return PMF_MIXER(src_); }
  // The track is borrowed from the mixer's list, so callers do not unref it. Each call asks for
  // the list again, which counts in the tests that check how often the device is read.
  PmfMixerTrack *track(int i) {
    return PMF_MIXER_TRACK(
        g_list_nth_data(const_cast<GList *>(pmf_mixer_list_tracks(mixer())), guint(i)));
  }
  static bool recording(PmfMixerTrack *t) { return t->flags & PMF_MIXER_TRACK_RECORD; }

  std::shared_ptr<SimOss4Dsp> device_;
  std::unique_ptr<pmf::test::devsim::Attachment> attached_;
  PmfElement *src_ = nullptr;
};

TEST_F(InputTracks, OneTrackPerInputWithTheCurrentOneRecording) {
  SimOss4Dsp::Setup setup;
  setup.inputs = {"mic", "line", "cd"};
  // This is an index into inputs, so 1 makes "line" the current source and the loop expects the
  // record flag on that track alone.
  setup.record_source = 1;
  open(setup);
  const GList *tracks = pmf_mixer_list_tracks(mixer());
  ASSERT_EQ(g_list_length(const_cast<GList *>(tracks)), 3u);
  const char *labels[] = {"mic", "line", "cd"};
  for (int i = 0; i < 3; i++) {
    PmfMixerTrack *t = track(i);
    EXPECT_STREQ(t->label, labels[i]);
    EXPECT_EQ(t->num_channels, 2);
    EXPECT_EQ(t->max_volume, 100);
    EXPECT_TRUE(t->flags & PMF_MIXER_TRACK_INPUT);
    EXPECT_EQ(recording(t), i == 1) << i;
  }
  // A static list is read once per open.
  pmf_mixer_list_tracks(mixer());
  // The list was requested five times by now, once directly, three times through track() and once
  // more above, yet the device was read once.
  EXPECT_EQ(device_->record_names_reads(), 1);

  // Selecting the current input again asks nothing; another one moves the record flag.
  pmf_mixer_set_record(mixer(), track(1), TRUE);
  EXPECT_EQ(device_->record_selections(), 0);
  pmf_mixer_set_record(mixer(), track(2), TRUE);
  EXPECT_EQ(device_->record_source(), 2);
  EXPECT_TRUE(recording(track(2)));
  EXPECT_FALSE(recording(track(1)));
  // An input cannot be de-selected as such.
  pmf_mixer_set_record(mixer(), track(2), FALSE);
  // Passing FALSE is ignored: the device keeps source 2 and the track keeps its flag, so recording
  // moves only when another input is selected.
  EXPECT_EQ(device_->record_source(), 2);
  EXPECT_TRUE(recording(track(2)));
}

TEST_F(InputTracks, VolumeOfTheCurrentInputOnly) {
  SimOss4Dsp::Setup setup;
  setup.inputs = {"mic", "line"};
  // The left level sits in the low byte and the right in the high byte, so this is left 150 and
  // right 120. Both exceed the track maximum and must read back as 100.
  setup.record_volume = (120 << 8) | 150;
  open(setup);
  gint volumes[2] = {-1, -1};
  pmf_mixer_get_volume(mixer(), track(0), volumes);
  EXPECT_EQ(volumes[0], 100);
  EXPECT_EQ(volumes[1], 100);
  // Track 1 is not the current input and reads as 0. The array still holds 100 from the previous
  // call, so zeros prove that the call wrote them.
  pmf_mixer_get_volume(mixer(), track(1), volumes);
  EXPECT_EQ(volumes[0], 0);
  EXPECT_EQ(volumes[1], 0);
  gint set[2] = {30, 70};
  // A volume for an input that is not current is dropped, leaving the device word as it was. The
  // same values on track 0 do arrive, packed as 70 * 256 + 30 = 17950.
  pmf_mixer_set_volume(mixer(), track(1), set);
  EXPECT_EQ(device_->record_volume(), (120 << 8) | 150);
  pmf_mixer_set_volume(mixer(), track(0), set);
  EXPECT_EQ(device_->record_volume(), (70 << 8) | 30);
}

// A list that may change is read again each time; one claiming 300 inputs gives 255 tracks,
// whose names stay inside the list's string area.
TEST_F(InputTracks, ChangingAndOversizedLists) {
  SimOss4Dsp::Setup setup;
  for (int i = 0; i < 300; i++)
    setup.inputs.push_back("in" + std::to_string(i));
  // A nonzero version marks the list as one that may change, which turns off the single read seen
  // with the default setup.
  setup.inputs_version = 7;
  open(setup);
  EXPECT_EQ(g_list_length(const_cast<GList *>(pmf_mixer_list_tracks(mixer()))), 255u);
  // Tracks are numbered from 0, so 254 is the last of the 255, and its label shows that names
  // still match their positions at the cut-off.
  EXPECT_STREQ(track(254)->label, "in254");
  // The two reads match the two list requests above, one for the length and one inside track().
  // Opening the device adds none.
  EXPECT_EQ(device_->record_names_reads(), 2);
}

TEST_F(InputTracks, ClosedSourceHasNoMixer) {
  SimOss4Dsp::Setup setup;
  setup.inputs = {"mic"};
  open(setup);
  // Going to NULL closes the device and withdraws the mixer interface, though the element itself
  // lives on. Asking it for tracks then logs a critical message.
  ASSERT_EQ(pmf_element_set_state(src_, PMF_STATE_NULL), PMF_STATE_CHANGE_SUCCESS);
  EXPECT_FALSE(pmf_implements_interface_check(src_, PMF_TYPE_MIXER));
  PMF_EXPECT_CRITICAL(pmf_mixer_list_tracks(mixer()));
}

}  // namespace
}  // namespace pmf::oss4::test
