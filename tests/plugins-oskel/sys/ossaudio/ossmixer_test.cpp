// ossmixer as the ossaudio module registers it, on a simulated OSS mixer: the tracks a
// device's masks give, volumes and mute, recording sources, the card name, and devices that
// cannot be opened.
#include <gtest/gtest.h>
#include <pmf/interfaces/implementsinterface.h>
#include <pmf/interfaces/mixer.h>
#include <pmf/pmf.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/plugins-oskel/sys/ossaudio/oss_ready_failure.h"
#include "tests/support/pmf_devsim.h"
#include "tests/support/pmf_oss_sim.h"
#include "tests/support/pmf_test_factories.h"
#include "tests/support/pmf_test_log.h"

namespace pmf::ossaudio::test {
namespace {

using pmf::test::SimOssMixer;

constexpr const char *kMixer = "/dev/pmf-sim-mixer0";
// These are OSS channel numbers. They serve as bit positions in the device masks, so kMic gives 1
// << 7 = 128, and as plain indexes when a volume is read or written.
constexpr int kVolume = 0, kPcm = 4, kMic = 7, kLine = 6;

// An ossmixer at READY on a simulated mixer of |setup|.
class MixerAtReady {
 public:
  // The device is created before it is attached because the members are declared in that order.
  // The starting volumes are written before READY, so the element finds them when it opens the
  // mixer.
  explicit MixerAtReady(SimOssMixer::Setup setup, std::vector<std::pair<int, int>> volumes = {})
      : device_(std::make_shared<SimOssMixer>(std::move(setup))), attached_(kMixer, device_) {
    for (auto [channel, word] : volumes)
      device_->set_volume(channel, word);
    element_ = pmf_element_factory_make("ossmixer", NULL);
    pmf_object_ref_sink(element_);
    g_object_set(element_, "device", kMixer, NULL);
    // The result is stored, not asserted, because a fatal gtest assertion cannot be used in a
    // constructor. Tests check ready() before they touch the tracks.
    ready_ = pmf_element_set_state(element_, PMF_STATE_READY) == PMF_STATE_CHANGE_SUCCESS;
  }
  // The element is closed and released before the members go, so the device is still attached
  // while the element lets go of it.
  ~MixerAtReady() {
    pmf_element_set_state(element_, PMF_STATE_NULL);
    pmf_object_unref(element_);
  }

  bool ready() const { return ready_; }
  PmfMixer *mixer() const { return PMF_MIXER(element_); }
  SimOssMixer &device() const { return *device_; }
  // The pointers are borrowed from the mixer's list without taking references, so they must not be
  // used after this object is gone. They keep the list's order, which the tests index by.
  std::vector<PmfMixerTrack *> tracks() const {
    std::vector<PmfMixerTrack *> out;
    for (const GList *l = pmf_mixer_list_tracks(mixer()); l; l = l->next)
      out.push_back(PMF_MIXER_TRACK(l->data));
    return out;
  }
  PmfElement *element() const { return element_; }

 private:
  std::shared_ptr<SimOssMixer> device_;
  pmf::test::devsim::Attachment attached_;
  PmfElement *element_ = nullptr;
  bool ready_ = false;
};

TEST(OssMixer, RegisteredWithItsProperties) {
  pmf::test::expect_factory("ossmixer", PMF_RANK_NONE, "ossaudio");
  PmfElement *element = pmf_element_factory_make("ossmixer", NULL);
  ASSERT_NE(element, nullptr);
  pmf_object_ref_sink(element);
  gchar *device = nullptr, *name = nullptr;
  // Setting NULL does not clear the property but brings back the default path, as the read below
  // shows.
  g_object_set(element, "device", NULL, NULL);
  g_object_get(element, "device", &device, "device-name", &name, NULL);
  EXPECT_STREQ(device, "/dev/mixer");
  // The name comes from an open device, so it is still null here and needs no g_free.
  EXPECT_EQ(name, nullptr);
  EXPECT_FALSE(pmf_implements_interface_check(element, PMF_TYPE_MIXER));
  g_free(device);
  pmf_object_unref(element);
}

TEST(OssMixer, TracksOfTheChannelMasks) {
  // The device has three channels: Volume is stereo but not recordable, the microphone is
  // recordable and currently recording, and PCM is neither stereo nor recordable.
  MixerAtReady m({.devmask = 1 << kVolume | 1 << kPcm | 1 << kMic,
                  .recmask = 1 << kMic,
                  .stereomask = 1 << kVolume,
                  .recsrc = 1 << kMic,
                  .card_name = "Sim Card"},
                 {{kVolume, 0x3250}, {kMic, 0x0011}});
  ASSERT_TRUE(m.ready());
  EXPECT_TRUE(pmf_implements_interface_check(m.element(), PMF_TYPE_MIXER));
  gchar *name = nullptr;
  g_object_get(m.element(), "device-name", &name, NULL);
  EXPECT_STREQ(name, "Sim Card");
  g_free(name);
  const auto tracks = m.tracks();
  ASSERT_EQ(tracks.size(), 2u);  // PCM, not recordable, is not offered
  EXPECT_STREQ(tracks[0]->label, "Volume");
  // Volume cannot be recorded either, but it is the master and so is offered as an output.
  EXPECT_EQ(tracks[0]->flags, PMF_MIXER_TRACK_OUTPUT | PMF_MIXER_TRACK_MASTER);
  EXPECT_EQ(tracks[0]->num_channels, 2);
  EXPECT_STREQ(tracks[1]->label, "Microphone");
  EXPECT_EQ(tracks[1]->flags, PMF_MIXER_TRACK_INPUT | PMF_MIXER_TRACK_RECORD);
  // The channel count follows stereomask, and the microphone's bit is not set there.
  EXPECT_EQ(tracks[1]->num_channels, 1);
  gint volumes[2] = {};
  pmf_mixer_get_volume(m.mixer(), tracks[0], volumes);
  // The low byte is the left channel and the high byte the right, so 0x3250 gives 0x50 (80) on the
  // left and 0x32 (50) on the right.
  EXPECT_EQ(volumes[0], 0x50);
  EXPECT_EQ(volumes[1], 0x32);
  // Without channel 0, PCM is the master, offered because it can be recorded.
  MixerAtReady pcm({.devmask = 1 << kPcm | 1 << kLine, .recmask = 1 << kPcm});
  ASSERT_TRUE(pcm.ready());
  const auto pcm_tracks = pcm.tracks();
  ASSERT_EQ(pcm_tracks.size(), 2u);
  EXPECT_STREQ(pcm_tracks[0]->label, "PCM");
  // PCM is in recmask but recsrc is empty, so it counts as an input without the RECORD flag.
  EXPECT_EQ(pcm_tracks[0]->flags, PMF_MIXER_TRACK_INPUT | PMF_MIXER_TRACK_MASTER);
  // Line-in is outside recmask as well, yet it is offered, unlike the PCM channel of the first
  // device.
  EXPECT_STREQ(pcm_tracks[1]->label, "Line-in");
}

TEST(OssMixer, MutedTracksRememberTheirVolume) {
  MixerAtReady m({.devmask = 1 << kVolume, .stereomask = 1 << kVolume}, {{kVolume, 0x2020}});
  ASSERT_TRUE(m.ready());
  PmfMixerTrack *track = m.tracks().at(0);
  // Muting writes 0 to the device and keeps the old level in the track.
  pmf_mixer_set_mute(m.mixer(), track, TRUE);
  EXPECT_EQ(m.device().volume(kVolume), 0);
  EXPECT_TRUE(track->flags & PMF_MIXER_TRACK_MUTE);
  // The count is taken after muting, whose own write would otherwise hide whether the next call
  // writes.
  const guint writes = m.device().volume_writes(kVolume);
  gint volumes[2] = {60, 40};
  pmf_mixer_set_volume(m.mixer(), track, volumes);
  EXPECT_EQ(m.device().volume_writes(kVolume), writes);  // nothing written while muted
  gint read[2] = {};
  pmf_mixer_get_volume(m.mixer(), track, read);
  // The device is at 0, so 60 and 40 can only come from the values kept in the track.
  EXPECT_EQ(read[0], 60);
  EXPECT_EQ(read[1], 40);
  pmf_mixer_set_mute(m.mixer(), track, FALSE);
  // Unmuting writes the volume set during the mute, not the original 0x2020. The shift binds
  // before the or, giving 40 * 256 + 60 = 10300.
  EXPECT_EQ(m.device().volume(kVolume), 60 | 40 << 8);
  EXPECT_FALSE(track->flags & PMF_MIXER_TRACK_MUTE);
  // A failed write leaves the track as it was.
  m.device().fail(SimOssMixer::kWriteVolume + kVolume, EIO, true);
  {
    // The expected log object must be alive during the call. The 0x0 in the message is the volume
    // word that muting tried to write.
    pmf::test::ExpectLog warning(G_LOG_LEVEL_WARNING,
                                 "Error setting mixer recording device volume (0x0): *");
    pmf_mixer_set_mute(m.mixer(), track, TRUE);
  }
  EXPECT_FALSE(track->flags & PMF_MIXER_TRACK_MUTE);
  // Setting the volume of the track in use is refused alike.
  m.device().fail(SimOssMixer::kWriteVolume + kVolume, EIO, true);
  gint loud[2] = {90, 90};
  // The track is no longer muted, so this call does reach the device and meets the failure armed
  // above. Reading 60 afterwards shows that the stored volume changes only when the write
  // succeeds.
  PMF_EXPECT_WARNING(pmf_mixer_set_volume(m.mixer(), track, loud));
  pmf_mixer_get_volume(m.mixer(), track, read);
  EXPECT_EQ(read[0], 60);
}

TEST(OssMixer, ExclusiveInputRecordsFromOneTrack) {
  MixerAtReady m({.devmask = 1 << kLine | 1 << kMic,
                  .recmask = 1 << kLine | 1 << kMic,
                  .recsrc = 1 << kLine,
                  .caps = 1});
  ASSERT_TRUE(m.ready());
  const auto tracks = m.tracks();
  ASSERT_EQ(tracks.size(), 2u);
  // Tracks follow channel order, so the first is Line (6) and the second the microphone (7). Line
  // starts with the flag because recsrc names it.
  EXPECT_TRUE(tracks[0]->flags & PMF_MIXER_TRACK_RECORD);
  pmf_mixer_set_record(m.mixer(), tracks[1], TRUE);
  EXPECT_FALSE(tracks[0]->flags & PMF_MIXER_TRACK_RECORD);
  EXPECT_TRUE(tracks[1]->flags & PMF_MIXER_TRACK_RECORD);
  // The whole mask is compared: it must be 128 alone, not 192 with Line's bit still set.
  EXPECT_EQ(m.device().recsrc(), 1 << kMic);
}

// A card name filling its whole field, unterminated, is read no further than the field.
TEST(OssMixer, CardNameStaysInItsField) {
  // At 32 characters the name fills the field and leaves no room for a terminator.
  const std::string full(32, 'N');
  MixerAtReady named({.devmask = 1 << kVolume, .card_name = full});
  ASSERT_TRUE(named.ready());
  gchar *name = nullptr;
  g_object_get(named.element(), "device-name", &name, NULL);
  // Comparing whole strings catches a lost last character as well as bytes read past the field.
  EXPECT_EQ(std::string(name), full);
  g_free(name);
  // This device gives no card information, and the element reports a fixed name in its place.
  // READY still succeeds, so the name is optional.
  MixerAtReady unnamed({.devmask = 1 << kVolume, .has_info = false});
  ASSERT_TRUE(unnamed.ready());
  g_object_get(unnamed.element(), "device-name", &name, NULL);
  EXPECT_STREQ(name, "Unknown");
  g_free(name);
}

TEST(OssMixer, ReadyFailsWithoutAMixer) {
  PmfElement *element = pmf_element_factory_make("ossmixer", NULL);
  ASSERT_NE(element, nullptr);
  pmf_object_ref_sink(element);
  g_object_set(element, "device", "/dev/pmf-sim-no-mixer", NULL);
  expect_ready_fails(element, PMF_RESOURCE_ERROR_OPEN_READ_WRITE,
                     "Could not open resource for reading and writing.");
  // A device whose masks cannot be read fails the same way.
  auto device = std::make_shared<SimOssMixer>(SimOssMixer::Setup{.devmask = 1});
  // Here the device opens and a later query fails, so the element has a descriptor to give back.
  device->fail(SimOssMixer::kReadCaps, EIO, false);
  pmf::test::devsim::Attachment attached(kMixer, device);
  g_object_set(element, "device", kMixer, NULL);
  expect_ready_fails(element, PMF_RESOURCE_ERROR_OPEN_READ_WRITE,
                     "Could not open resource for reading and writing.");
  pmf_object_unref(element);
  // The attachment is still in place, so a count of zero shows that the failed change to READY
  // closed what it had opened.
  EXPECT_EQ(pmf::test::devsim::open_descriptors(), 0u);
}

}  // namespace
}  // namespace pmf::ossaudio::test
