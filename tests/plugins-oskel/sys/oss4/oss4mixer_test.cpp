// oss4mixer as the oss4 module registers it, on a simulated OSS 4 mixer: the tracks it builds
// from the driver's control tree (master, mute partners and groups, labels, flags, enumeration
// lists, orphans dropped), slider, switch and enumeration operations, changes by another
// program turned into mixer messages by the watch thread, a changed mixer interface, the
// device probe and devices it cannot use.
#include <gtest/gtest.h>
#include <pmf/interfaces/mixer.h>
#include <pmf/interfaces/propertyprobe.h>
#include <pmf/pmf.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/plugins-oskel/sys/ossaudio/oss_ready_failure.h"
#include "tests/support/pmf_devsim.h"
#include "tests/support/pmf_oss4_mixer_sim.h"
#include "tests/support/pmf_test_bound.h"
#include "tests/support/pmf_test_log.h"

namespace pmf::oss4::test {
namespace {

using pmf::test::SimOss4Mixer;
using Control = SimOss4Mixer::Control;

constexpr const char *kMix = "/dev/pmf-sim-oss4-mix0";

Control root() {
  Control c;
  c.type = SimOss4Mixer::kRoot;
  c.extname = "root";
  c.parent = -1;
  return c;
}

Control control(int type, std::string name, int parent = 0) {
  Control c;
  c.type = type;
  c.extname = std::move(name);
  c.parent = parent;
  return c;
}

// An oss4mixer open on a simulated mixer of |setup|, with a bus of its own.
class MixerTest : public ::testing::Test {
 protected:
  void open(SimOss4Mixer::Setup setup) {
    device_ = std::make_shared<SimOss4Mixer>(std::move(setup));
    attached_ = std::make_unique<pmf::test::devsim::Attachment>(kMix, device_);
    element_ = pmf_element_factory_make("oss4mixer", NULL);
    ASSERT_NE(element_, nullptr);
    pmf_object_ref_sink(element_);
    g_object_set(element_, "device", kMix, NULL);
    bus_ = pmf_bus_new();
    pmf_element_set_bus(element_, bus_);
    EXPECT_FALSE(pmf_implements_interface_check(element_, PMF_TYPE_MIXER));
    ASSERT_EQ(pmf_element_set_state(element_, PMF_STATE_READY), PMF_STATE_CHANGE_SUCCESS);
    EXPECT_TRUE(pmf_implements_interface_check(element_, PMF_TYPE_MIXER));
  }
  void TearDown() override {
    if (!element_)
      return;
    pmf_element_set_state(element_, PMF_STATE_NULL);
    pmf_element_set_bus(element_, nullptr);
    while (PmfMessage *message = pmf_bus_pop(bus_))
      pmf_message_unref(message);
    pmf_object_unref(bus_);
    pmf_object_unref(element_);
    EXPECT_EQ(pmf::test::devsim::open_descriptors(), 0u);
  }

  PmfMixer *mixer() { return PMF_MIXER(element_); }
  std::vector<PmfMixerTrack *> tracks() {
    std::vector<PmfMixerTrack *> out;
    for (const GList *l = pmf_mixer_list_tracks(mixer()); l; l = l->next)
      out.push_back(PMF_MIXER_TRACK(l->data));
    return out;
  }
  std::vector<std::string> labels() {
    std::vector<std::string> out;
    for (PmfMixerTrack *t : tracks())
      out.push_back(t->label);
    return out;
  }
  // The track made of the control named |name|.
  PmfMixerTrack *track(const char *name) {
    for (PmfMixerTrack *t : tracks()) {
      gchar *untranslated = nullptr;
      g_object_get(t, "untranslated-label", &untranslated, NULL);
      const bool found = g_strcmp0(untranslated, name) == 0;
      g_free(untranslated);
      if (found)
        return t;
    }
    ADD_FAILURE() << "no track for " << name;
    return nullptr;
  }
  std::vector<std::string> options(PmfMixerTrack *t) {
    std::vector<std::string> out;
    for (GList *l = pmf_mixer_options_get_values(PMF_MIXER_OPTIONS(t)); l; l = l->next)
      out.push_back(static_cast<const char *>(l->data));
    return out;
  }
  // The next mixer message, waiting up to ten seconds; its type and structure (or nullptr).
  PmfMixerMessageType next_message(PmfMessage **out = nullptr) {
    PmfMessage *message =
        pmf_bus_timed_pop_filtered(bus_, pmf::test::bound(10 * PMF_SECOND), PMF_MESSAGE_ELEMENT);
    if (!message)
      return PMF_MIXER_MESSAGE_INVALID;
    const PmfMixerMessageType type = pmf_mixer_message_get_type(message);
    if (out)
      *out = message;
    else
      pmf_message_unref(message);
    return type;
  }
  void drain_bus() {
    while (PmfMessage *message = pmf_bus_pop(bus_))
      pmf_message_unref(message);
  }
  // The mixer messages already on the bus.
  std::vector<PmfMixerMessageType> pending_messages() {
    std::vector<PmfMixerMessageType> out;
    while (PmfMessage *message = pmf_bus_timed_pop_filtered(bus_, 0, PMF_MESSAGE_ELEMENT)) {
      out.push_back(pmf_mixer_message_get_type(message));
      pmf_message_unref(message);
    }
    return out;
  }

  std::shared_ptr<SimOss4Mixer> device_;
  std::unique_ptr<pmf::test::devsim::Attachment> attached_;
  PmfElement *element_ = nullptr;
  PmfBus *bus_ = nullptr;
};

// The tree of the examples: a slider with an on/off mute partner and a group of two mute
// switches, a main volume control before the PCM control, a control whose parent is missing
// (and one below it), a virtual slider and a control type no track is made of.
SimOss4Mixer::Setup tree_setup() {
  SimOss4Mixer::Setup setup;
  Control misc = control(SimOss4Mixer::kGroup, "misc");
  Control line = control(SimOss4Mixer::kStereoSlider, "line", 1);
  line.value = 0x3264;
  Control line_mute = control(SimOss4Mixer::kOnOff, "line.mute", 1);
  Control group = control(SimOss4Mixer::kGroup, "misc.mute", 1);
  Control a = control(SimOss4Mixer::kOnOff, "front", 4);
  a.value = 1;
  Control b = control(SimOss4Mixer::kMute, "rear", 4);
  Control vol = control(SimOss4Mixer::kMonoSlider, "vol", 1);
  vol.flags = SimOss4Mixer::kMainVol;
  Control pcm = control(SimOss4Mixer::kMonoSlider16, "pcm", 1);
  pcm.flags = SimOss4Mixer::kPcmVol;
  pcm.maxvalue = 32767;
  Control orphan = control(SimOss4Mixer::kMonoSlider, "orphan", 42);
  Control below = control(SimOss4Mixer::kMonoSlider, "below", 9);
  Control hidden = control(SimOss4Mixer::kMonoSlider, "hidden", 1);
  hidden.id = "@hidden";
  Control message = control(SimOss4Mixer::kMessage, "message", 1);
  setup.controls = {root(), misc, line,   line_mute, group,  a,      b,
                    vol,    pcm,  orphan, below,     hidden, message};
  return setup;
}

TEST_F(MixerTest, BuildsTracksFromTheControlTree) {
  open(tree_setup());
  // Mute partner, group, virtual slider, orphans and the message make no track of their own;
  // the group's switches do.
  EXPECT_EQ(labels(), (std::vector<std::string>{"line", "Front", "Rear", "vol", "PCM"}));
  PmfMixerTrack *pcm = track("pcm");
  PmfMixerTrack *vol = track("vol");
  ASSERT_TRUE(pcm && vol);
  EXPECT_EQ(guint(pcm->flags), 0x112u) << "the PCM control is the master";
  EXPECT_EQ(guint(vol->flags), 0x102u);
  EXPECT_EQ(pcm->num_channels, 1);
  EXPECT_EQ(pcm->max_volume, 32767);

  // The slider's mute goes to its partner, leaving its own value alone.
  PmfMixerTrack *line = track("line");
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->num_channels, 2);
  pmf_mixer_set_mute(mixer(), line, TRUE);
  EXPECT_EQ(device_->value(3), 1);
  EXPECT_EQ(device_->value(2), 0x3264);
  pmf_mixer_set_mute(mixer(), line, FALSE);
  EXPECT_EQ(device_->value(3), 0);

  // The group's switches are switches of their own: "front" on, "rear" off.
  PmfMixerTrack *front = track("front");
  PmfMixerTrack *rear = track("rear");
  ASSERT_TRUE(front && rear);
  EXPECT_FALSE(front->flags & PMF_MIXER_TRACK_MUTE);
  EXPECT_TRUE(rear->flags & PMF_MIXER_TRACK_MUTE);
  EXPECT_EQ(rear->num_channels, 0);
}

TEST_F(MixerTest, MasterFallsBackToTheMainVolume) {
  SimOss4Mixer::Setup setup;
  Control vol = control(SimOss4Mixer::kMonoSlider, "vol");
  vol.flags = SimOss4Mixer::kMainVol;
  setup.controls = {root(), control(SimOss4Mixer::kMonoSlider, "other"), vol};
  open(setup);
  EXPECT_FALSE(track("other")->flags & PMF_MIXER_TRACK_MASTER);
  EXPECT_TRUE(track("vol")->flags & PMF_MIXER_TRACK_MASTER);
}

TEST_F(MixerTest, TrackFlagsFromVolumeFlagsAndScope) {
  struct Case {
    int flags;
    unsigned desc;
    guint expected;
  };
  const Case cases[] = {
      {0, 0, 0x0},
      {SimOss4Mixer::kRecVol, 0, 0x141},
      {SimOss4Mixer::kMonVol, 0, 0x41},
      {SimOss4Mixer::kRecVol, 2, 0x102},  // an output scope replaces the flags
      {0, 1, 0x141},
      {0, 4, 0x141},
      {0, 3, 0x41},
      {0, 0x40 | 3, 0x41},  // only the low six bits are the scope
  };
  SimOss4Mixer::Setup setup;
  setup.controls = {root()};
  for (const Case &c : cases) {
    Control slider =
        control(SimOss4Mixer::kMonoSlider, "s" + std::to_string(setup.controls.size()));
    slider.flags = c.flags;
    slider.desc = c.desc;
    setup.controls.push_back(slider);
  }
  open(setup);
  const std::vector<PmfMixerTrack *> all = tracks();
  ASSERT_EQ(all.size(), std::size(cases));
  for (std::size_t i = 0; i < all.size(); i++) {
    EXPECT_EQ(guint(all[i]->flags), cases[i].expected) << "case " << i;
  }
}

TEST_F(MixerTest, Labels) {
  const std::pair<std::string, std::string> cases[] = {
      {"mic2", "Microphone 2"},
      {"jack.fp-mic1", "Front Panel Microphone 1"},
      {"connector.green", "Green Connector"},
      {"line-in.mode", "Line In Function"},
      {"fp-mic1.function", "Front Panel Microphone 1 Function"},
      {"codec1.pcm", "PCM"},
      {"CODEC.Master", "Master"},
      {"foo.bar", "foo bar"},
      {"vmix0-vol", "Virtual Mixer Output"},
      {"vmix12-src", "Virtual Mixer Input"},
      {"vmix0-channels", "Virtual Mixer Channels"},
      {"vmix0-pcm", "vmix0-pcm"},
      {"12", "12"},
      {"x99999999999999999999", "x 2147483647"},
      // A name filling its field unterminated.
      {std::string(32, 'n'), std::string(32, 'n')},
  };
  SimOss4Mixer::Setup setup;
  setup.controls = {root()};
  for (const auto &c : cases)
    setup.controls.push_back(control(SimOss4Mixer::kMonoSlider, c.first));
  open(setup);
  const std::vector<std::string> got = labels();
  ASSERT_EQ(got.size(), std::size(cases));
  for (std::size_t i = 0; i < got.size(); i++) {
    EXPECT_EQ(got[i], cases[i].second) << cases[i].first;
  }
}

TEST_F(MixerTest, EnumerationLists) {
  SimOss4Mixer::Setup setup;
  Control source = control(SimOss4Mixer::kEnum, "record-source");
  source.names = {"mic", "line", "cd", "spare"};
  source.maxvalue = 4;
  source.unavailable = {2};
  source.value = 1;
  // Claims 300 values; 255 is the most a list holds.
  Control many = control(SimOss4Mixer::kEnum, "many");
  many.maxvalue = 300;
  for (int i = 0; i < 300; i++)
    many.names.push_back("v" + std::to_string(i));
  // No list from the driver: numbered values, at most 255 of them too.
  Control numbered = control(SimOss4Mixer::kEnum, "numbered");
  numbered.maxvalue = 300;
  // Names beyond the list's 3000-byte string area are known by their numbers.
  Control long_names = control(SimOss4Mixer::kEnum, "long");
  long_names.maxvalue = 3;
  long_names.names = {std::string(2990, 'a'), std::string(20, 'b'), "c"};
  setup.controls = {root(), source, many, numbered, long_names};
  open(setup);
  PmfMixerTrack *src = track("record-source");
  ASSERT_NE(src, nullptr);
  EXPECT_STREQ(src->label, "Record Source");
  EXPECT_EQ(options(src), (std::vector<std::string>{"Microphone", "line", "spare"}));
  EXPECT_STREQ(pmf_mixer_get_option(mixer(), PMF_MIXER_OPTIONS(src)), "line");

  const std::vector<std::string> many_options = options(track("many"));
  ASSERT_EQ(many_options.size(), 255u);
  EXPECT_EQ(many_options.back(), "v254");
  const std::vector<std::string> numbered_options = options(track("numbered"));
  ASSERT_EQ(numbered_options.size(), 255u);
  EXPECT_EQ(numbered_options.front(), "0");
  EXPECT_EQ(numbered_options.back(), "254");
  const std::vector<std::string> long_options = options(track("long"));
  ASSERT_EQ(long_options.size(), 3u);
  EXPECT_EQ(long_options[0], std::string(2990, 'a'));
  EXPECT_EQ(long_options[1], "bbbbbbbbb");  // cut at the end of the string area
  EXPECT_EQ(long_options[2], "2");
}

TEST_F(MixerTest, SelectingOptions) {
  SimOss4Mixer::Setup setup;
  Control source = control(SimOss4Mixer::kEnum, "input");
  source.names = {"mic", "line", "cd"};
  source.maxvalue = 3;
  source.unavailable = {2};
  setup.controls = {root(), source};
  open(setup);
  auto *options = PMF_MIXER_OPTIONS(track("input"));
  ASSERT_NE(options, nullptr);
  gchar line[] = "line";
  pmf_mixer_set_option(mixer(), options, line);
  EXPECT_EQ(device_->value(1), 1);
  EXPECT_STREQ(pmf_mixer_get_option(mixer(), options), "line");
  // A value not selectable now, a name of another control and a name never seen are refused
  // without a write.
  const std::size_t writes = device_->writes().size();
  gchar cd[] = "Internal CD", other[] = "Volume", never[] = "no-such-option-anywhere";
  for (gchar *refused : {cd, other, never})
    pmf_mixer_set_option(mixer(), options, refused);
  EXPECT_EQ(device_->writes().size(), writes);
  EXPECT_EQ(device_->value(1), 1);
}

TEST_F(MixerTest, SliderVolumesAndMuteWithoutPartner) {
  SimOss4Mixer::Setup setup;
  Control stereo = control(SimOss4Mixer::kStereoSlider, "stereo");
  stereo.value = 0x3264;
  Control wide = control(SimOss4Mixer::kStereoSlider16, "wide");
  wide.maxvalue = 32767;
  wide.value = 16384 * 65536 + 4096;
  setup.controls = {root(), stereo, wide};
  open(setup);
  PmfMixerTrack *s = track("stereo");
  PmfMixerTrack *w = track("wide");
  ASSERT_TRUE(s && w);
  gint volumes[2] = {-1, -1};
  pmf_mixer_get_volume(mixer(), s, volumes);
  EXPECT_EQ(volumes[0], 100);
  EXPECT_EQ(volumes[1], 50);
  pmf_mixer_get_volume(mixer(), w, volumes);
  EXPECT_EQ(volumes[0], 4096);
  EXPECT_EQ(volumes[1], 16384);
  gint set[2] = {200, 10};
  pmf_mixer_set_volume(mixer(), s, set);
  EXPECT_EQ(device_->value(1), 0x0ac8);

  // Muting writes 0; a volume set while muted is kept for the unmute.
  pmf_mixer_set_mute(mixer(), s, TRUE);
  EXPECT_EQ(device_->value(1), 0);
  EXPECT_TRUE(s->flags & PMF_MIXER_TRACK_MUTE);
  pmf_mixer_get_volume(mixer(), s, volumes);
  EXPECT_EQ(volumes[0], 200);
  gint later[2] = {30, 40};
  pmf_mixer_set_volume(mixer(), s, later);
  EXPECT_EQ(device_->value(1), 0);
  pmf_mixer_set_mute(mixer(), s, FALSE);
  EXPECT_EQ(device_->value(1), 0x281e);
  EXPECT_FALSE(s->flags & PMF_MIXER_TRACK_MUTE);

  // A mute the device refuses leaves the slider unmuted and its volume where it was.
  device_->fail(SimOss4Mixer::kWrite, EIO, true);
  pmf_mixer_set_mute(mixer(), s, TRUE);
  EXPECT_FALSE(s->flags & PMF_MIXER_TRACK_MUTE);
  EXPECT_EQ(device_->value(1), 0x281e);
}

TEST_F(MixerTest, Switches) {
  SimOss4Mixer::Setup setup;
  Control off = control(SimOss4Mixer::kOnOff, "loudness");
  Control input = control(SimOss4Mixer::kMute, "mic-switch");
  input.desc = 1;  // input scope
  input.value = 1;
  setup.controls = {root(), off, input};
  open(setup);
  PmfMixerTrack *loud = track("loudness");
  ASSERT_NE(loud, nullptr);
  EXPECT_STREQ(loud->label, "Bass Boost");
  EXPECT_TRUE(loud->flags & PMF_MIXER_TRACK_MUTE);
  // Already off: nothing written.
  pmf_mixer_set_mute(mixer(), loud, TRUE);
  EXPECT_TRUE(device_->writes().empty());
  // A switch off from the start can be turned on.
  pmf_mixer_set_mute(mixer(), loud, FALSE);
  EXPECT_EQ(device_->value(1), 1);
  EXPECT_FALSE(loud->flags & PMF_MIXER_TRACK_MUTE);
  // Recording on an input switch sets it with disabled = record.
  PmfMixerTrack *mic = track("mic-switch");
  ASSERT_NE(mic, nullptr);
  pmf_mixer_set_record(mixer(), mic, TRUE);
  EXPECT_EQ(device_->value(2), 0);
  pmf_mixer_set_record(mixer(), loud, TRUE);
  EXPECT_EQ(device_->value(1), 1) << "not an input switch";
}

TEST_F(MixerTest, ChangesByAnotherProgramBecomeOneMessageEach) {
  SimOss4Mixer::Setup setup;
  Control vol = control(SimOss4Mixer::kStereoSlider, "vol");
  vol.value = 0x1010;
  Control sw = control(SimOss4Mixer::kOnOff, "speaker");
  sw.value = 1;
  Control source = control(SimOss4Mixer::kEnum, "input");
  source.names = {"mic", "line"};
  source.maxvalue = 2;
  source.version = 1;
  setup.controls = {root(), vol, sw, source};
  open(setup);
  ASSERT_EQ(tracks().size(), 3u);
  // While the counter stands still the watch thread reads nothing.
  const int reads = device_->reads();
  device_->touch();  // the counter moves without a change: no message
  device_->change_value(1, 0x0000);
  PmfMessage *message = nullptr;
  ASSERT_EQ(next_message(&message), PMF_MIXER_MESSAGE_VOLUME_CHANGED);
  const GValue *volumes = pmf_structure_get_value(pmf_message_get_structure(message), "volumes");
  ASSERT_EQ(pmf_value_array_get_size(volumes), 2u);
  EXPECT_EQ(g_value_get_int(pmf_value_array_get_value(volumes, 0)), 0);
  pmf_message_unref(message);
  EXPECT_GT(device_->reads(), reads);
  // A slider without a mute partner turned down to 0 is muted.
  EXPECT_TRUE(track("vol")->flags & PMF_MIXER_TRACK_MUTE);

  device_->change_value(2, 0);
  ASSERT_EQ(next_message(&message), PMF_MIXER_MESSAGE_MUTE_TOGGLED);
  gboolean mute = FALSE;
  pmf_structure_get_boolean(pmf_message_get_structure(message), "mute", &mute);
  EXPECT_TRUE(mute);
  pmf_message_unref(message);

  // A new list: the list changed, then the current value; the options follow the new list.
  device_->change_list(3, {"mic", "line", "hdmi"}, 2);
  EXPECT_EQ(next_message(), PMF_MIXER_MESSAGE_OPTIONS_LIST_CHANGED);
  EXPECT_EQ(next_message(), PMF_MIXER_MESSAGE_OPTION_CHANGED);
  EXPECT_EQ(pending_messages(), std::vector<PmfMixerMessageType>{});
}

TEST_F(MixerTest, OneMixerChangedForRepeatedEidrm) {
  SimOss4Mixer::Setup setup;
  setup.controls = {root(), control(SimOss4Mixer::kMonoSlider, "vol"),
                    control(SimOss4Mixer::kOnOff, "sw")};
  open(setup);
  PmfMixerTrack *vol = track("vol");
  ASSERT_NE(vol, nullptr);
  g_object_ref(vol);  // held by the application past the list it came from
  device_->fail(SimOss4Mixer::kWrite, EIDRM, false);
  gint volumes[1] = {10};
  pmf_mixer_set_volume(mixer(), vol, volumes);
  pmf_mixer_set_volume(mixer(), vol, volumes);
  EXPECT_EQ(pending_messages(), std::vector<PmfMixerMessageType>{PMF_MIXER_MESSAGE_MIXER_CHANGED});
  // The next list is a new one; a track of the old list is refused.
  device_->fail(SimOss4Mixer::kWrite, 0, true);
  ASSERT_EQ(tracks().size(), 2u);
  EXPECT_NE(track("vol"), vol);
  PMF_EXPECT_CRITICAL(pmf_mixer_set_volume(mixer(), vol, volumes));
  g_object_unref(vol);
}

TEST_F(MixerTest, ChangedInterfaceRebuildsTheTracks) {
  SimOss4Mixer::Setup setup;
  setup.controls = {root(), control(SimOss4Mixer::kMonoSlider, "vol"),
                    control(SimOss4Mixer::kMonoSlider, "pcm")};
  open(setup);
  ASSERT_EQ(labels(), (std::vector<std::string>{"vol", "PCM"}));
  device_->replace_controls({root(), control(SimOss4Mixer::kMonoSlider, "mic"),
                             control(SimOss4Mixer::kMonoSlider, "cd"),
                             control(SimOss4Mixer::kOnOff, "beep")});
  // The watch thread finds the controls gone.
  EXPECT_EQ(next_message(), PMF_MIXER_MESSAGE_MIXER_CHANGED);
  EXPECT_EQ(labels(), (std::vector<std::string>{"Microphone", "Internal CD", "Keyboard Beep"}));
}

TEST_F(MixerTest, WatchThreadJoinedAtNull) {
  SimOss4Mixer::Setup setup;
  setup.controls = {root(), control(SimOss4Mixer::kMonoSlider, "vol")};
  open(setup);
  ASSERT_EQ(tracks().size(), 1u);
  // Messages on the bus hold their source: none is left there when counting.
  drain_bus();
  const guint refs = G_OBJECT(element_)->ref_count;
  ASSERT_EQ(pmf_element_set_state(element_, PMF_STATE_NULL), PMF_STATE_CHANGE_SUCCESS);
  drain_bus();
  EXPECT_EQ(G_OBJECT(element_)->ref_count, refs - 1) << "the watch thread let the element go";
  EXPECT_EQ(pmf::test::devsim::open_descriptors(), 0u);
  EXPECT_FALSE(pmf_implements_interface_check(element_, PMF_TYPE_MIXER));
  PMF_EXPECT_CRITICAL(pmf_mixer_list_tracks(mixer()));
}

TEST(Oss4Mixer, ReadyFailsOnDevicesItCannotUse) {
  SimOss4Mixer::Setup legacy;
  legacy.version = 0x40002;
  pmf::test::devsim::Attachment attached(kMix, std::make_shared<SimOss4Mixer>(legacy));
  PmfElement *mixer = pmf_element_factory_make("oss4mixer", NULL);
  ASSERT_NE(mixer, nullptr);
  pmf_object_ref_sink(mixer);
  g_object_set(mixer, "device", kMix, NULL);
  pmf::ossaudio::test::expect_ready_fails(
      mixer, PMF_RESOURCE_ERROR_OPEN_READ_WRITE,
      "Could not open audio device for mixer control handling. This version of the Open Sound "
      "System is not supported by this element.");
  g_object_set(mixer, "device", "/dev/pmf-sim-no-mixer", NULL);
  pmf::ossaudio::test::expect_ready_fails(
      mixer, PMF_RESOURCE_ERROR_OPEN_READ_WRITE,
      "Could not open audio device for mixer control handling.");
  // Never READY: no thread to stop.
  EXPECT_EQ(G_OBJECT(mixer)->ref_count, 1u);
  pmf_object_unref(mixer);
}

TEST(Oss4Mixer, DeviceNameAndTheDeviceWhileOpen) {
  SimOss4Mixer::Setup setup;
  setup.name = std::string(32, 'M');  // fills the field, unterminated
  setup.controls = {root()};
  pmf::test::devsim::Attachment attached(kMix, std::make_shared<SimOss4Mixer>(setup));
  PmfElement *mixer = pmf_element_factory_make("oss4mixer", NULL);
  ASSERT_NE(mixer, nullptr);
  pmf_object_ref_sink(mixer);
  gchar *name = nullptr;
  g_object_get(mixer, "device-name", &name, NULL);
  EXPECT_EQ(name, nullptr);
  g_object_set(mixer, "device", kMix, NULL);
  g_object_get(mixer, "device-name", &name, NULL);
  EXPECT_EQ(name ? std::string(name) : "NULL", std::string(32, 'M'));
  g_free(name);
  EXPECT_EQ(pmf::test::devsim::open_descriptors(), 0u);
  ASSERT_EQ(pmf_element_set_state(mixer, PMF_STATE_READY), PMF_STATE_CHANGE_SUCCESS);
  // A mixer without controls has no tracks.
  EXPECT_EQ(pmf_mixer_list_tracks(PMF_MIXER(mixer)), nullptr);
  PMF_EXPECT_WARNING(g_object_set(mixer, "device", "/dev/other", NULL));
  gchar *device = nullptr;
  g_object_get(mixer, "device", &device, NULL);
  EXPECT_STREQ(device, kMix);
  g_free(device);
  pmf_element_set_state(mixer, PMF_STATE_NULL);
  pmf_object_unref(mixer);
}

std::vector<std::string> probed(PmfElement *element) {
  std::vector<std::string> out;
  GValueArray *values =
      pmf_property_probe_probe_and_get_values_name(PMF_PROPERTY_PROBE(element), "device");
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  if (values) {
    for (guint i = 0; i < values->n_values; i++)
      out.push_back(g_value_get_string(g_value_array_get_nth(values, i)));
    g_value_array_free(values);
  }
  G_GNUC_END_IGNORE_DEPRECATIONS
  return out;
}

// Mixers by priority, then by node; virtual and disabled ones skipped. An open mixer is asked
// through a copy of its descriptor, so no /dev/mixer is needed then; a closed one without
// /dev/mixer finds nothing.
TEST(Oss4Mixer, ProbeOrderSkipsAndTheDuplicatedDescriptor) {
  SimOss4Mixer::Setup setup;
  setup.controls = {root(), control(SimOss4Mixer::kMonoSlider, "vol")};
  SimOss4Mixer::Listed low{"/dev/oss/low/mix0", 2}, b{"/dev/oss/b/mix0", 10},
      a{"/dev/oss/a/mix0", 10}, off{"/dev/oss/off/mix0", 20}, virt{"/dev/oss/virt/mix0", 30};
  off.enabled = 0;
  virt.caps = 1;
  setup.mixers = {low, b, off, a, virt};
  auto device = std::make_shared<SimOss4Mixer>(setup);
  pmf::test::devsim::Attachment attached(kMix, device);
  PmfElement *mixer = pmf_element_factory_make("oss4mixer", NULL);
  ASSERT_NE(mixer, nullptr);
  pmf_object_ref_sink(mixer);
  EXPECT_EQ(probed(mixer), std::vector<std::string>{});
  g_object_set(mixer, "device", kMix, NULL);
  ASSERT_EQ(pmf_element_set_state(mixer, PMF_STATE_READY), PMF_STATE_CHANGE_SUCCESS);
  const int opens = device->opens();
  EXPECT_EQ(probed(mixer),
            (std::vector<std::string>{"/dev/oss/a/mix0", "/dev/oss/b/mix0", "/dev/oss/low/mix0"}));
  EXPECT_EQ(device->opens(), opens + 1);
  EXPECT_EQ(pmf::test::devsim::open_descriptors(), 1u) << "the copy is closed again";
  // The element's own descriptor still serves it.
  EXPECT_EQ(g_list_length(const_cast<GList *>(pmf_mixer_list_tracks(PMF_MIXER(mixer)))), 1u);
  pmf_element_set_state(mixer, PMF_STATE_NULL);
  pmf_object_unref(mixer);
}

// Without a "device" the mixer opens the first mixer the probe lists.
TEST(Oss4Mixer, FirstProbedMixerByDefault) {
  SimOss4Mixer::Setup system;
  system.name = "System mixer";
  system.mixers = {{"/dev/oss/second/mix0", 1}, {kMix, 5}};
  SimOss4Mixer::Setup chosen;
  chosen.name = "Chosen mixer";
  chosen.controls = {root(), control(SimOss4Mixer::kMonoSlider, "vol")};
  pmf::test::devsim::Attachment system_mixer("/dev/mixer", std::make_shared<SimOss4Mixer>(system));
  pmf::test::devsim::Attachment attached(kMix, std::make_shared<SimOss4Mixer>(chosen));
  PmfElement *mixer = pmf_element_factory_make("oss4mixer", NULL);
  ASSERT_NE(mixer, nullptr);
  pmf_object_ref_sink(mixer);
  ASSERT_EQ(pmf_element_set_state(mixer, PMF_STATE_READY), PMF_STATE_CHANGE_SUCCESS);
  gchar *name = nullptr;
  g_object_get(mixer, "device-name", &name, NULL);
  EXPECT_STREQ(name, "Chosen mixer");
  g_free(name);
  EXPECT_EQ(g_list_length(const_cast<GList *>(pmf_mixer_list_tracks(PMF_MIXER(mixer)))), 1u);
  pmf_element_set_state(mixer, PMF_STATE_NULL);
  pmf_object_unref(mixer);
}

}  // namespace
}  // namespace pmf::oss4::test
