// oss4sink as the oss4 module registers it, on a simulated OSS 4 device: the caps probed from
// devices of several kinds, audiotestsrc ! oss4sink playing into the device, the volume and
// mute words, the device name, and devices it cannot use.
#include <gtest/gtest.h>
#include <pmf/audio/pmfbaseaudiosink.h>
#include <pmf/interfaces/propertyprobe.h>
#include <pmf/pmf.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tests/plugins-oskel/sys/ossaudio/oss_played_bytes.h"
#include "tests/plugins-oskel/sys/ossaudio/oss_ready_failure.h"
#include "tests/support/pmf_devsim.h"
#include "tests/support/pmf_oss4_sim.h"
#include "tests/support/pmf_test_bound.h"
#include "tests/support/pmf_test_capture.h"
#include "tests/support/pmf_test_factories.h"
#include "tests/support/pmf_test_launch.h"
#include "tests/support/pmf_test_log.h"

namespace pmf::oss4::test {
namespace {

using pmf::ossaudio::test::Bytes;
using pmf::ossaudio::test::reference_bytes;
using pmf::ossaudio::test::without_silence;
using pmf::test::SimOss4Dsp;
using pmf::test::SimOssDsp;

// The tests put a simulated OSS device at a made-up path for as long as an Attachment lives, drive
// an oss4sink by its properties and state changes, and compare what the sink reports with what the
// device was given or received. Probe tests go from engine() through probed_caps() to a caps
// string, which native_part() and the loop in RatesAndChannels shorten for comparison. Playback
// tests run whole pipelines and read the device's record afterwards. A sink that reached READY
// goes back to NULL before its last reference is dropped. Environment variables belong to the
// whole process, so each one is unset as soon as it has been used.
constexpr const char *kDsp = "/dev/pmf-sim-oss4-dsp0";

// A new oss4sink on |device| (floating reference sunk).
PmfElement *make_sink(const char *device) {
  PmfElement *sink = pmf_element_factory_make("oss4sink", NULL);
  if (sink) {
    // The caller owns the sunk reference and ends it with pmf_object_unref. If the factory is
    // missing the result is null, which callers have to check.
    pmf_object_ref_sink(sink);
    g_object_set(sink, "device", device, NULL);
  }
  return sink;
}

// Null caps become the text "NULL", so a failed comparison can print them; a std::string must not
// be built from a null pointer. The text is copied before the C string is freed.
std::string caps_text(PmfCaps *caps) {
  if (!caps)
    return "NULL";
  gchar *s = pmf_caps_to_string(caps);
  std::string text = s;
  g_free(s);
  return text;
}

// The caps a device of |setup| offers, as oss4sink's pad shows them at READY.
std::string probed_caps(const SimOss4Dsp::Setup &setup) {
  // Declared before the sink is made, so the device is there when READY opens it and is still
  // there when the sink has been closed and released.
  pmf::test::devsim::Attachment attached(kDsp, std::make_shared<SimOss4Dsp>(setup));
  PmfElement *sink = make_sink(kDsp);
  if (!sink)
    return "no oss4sink";
  // Stays in place if the state change fails, so the caller's comparison fails with a readable
  // reason instead of an empty string.
  std::string text = "READY failed";
  if (pmf_element_set_state(sink, PMF_STATE_READY) == PMF_STATE_CHANGE_SUCCESS) {
    PmfPad *pad = pmf_element_get_static_pad(sink, "sink");
    PmfCaps *caps = pmf_pad_get_caps(pad);
    text = caps_text(caps);
    // The caps and the pad are both references held here; each needs its own unref before the
    // element goes.
    pmf_caps_unref(caps);
    pmf_object_unref(pad);
  }
  pmf_element_set_state(sink, PMF_STATE_NULL);
  pmf_object_unref(sink);
  return text;
}

TEST(Oss4Module, RegistersItsElements) {
  pmf::test::expect_module({"oss4", "Open Sound System (OSS) version 4 support for Plumora",
                            "0.10.30.1", "pmf-plugins-oskel", "Plumora Oskel",
                            "2012-01-13T19:16Z"});
  for (const char *name : {"oss4sink", "oss4src", "oss4mixer"})
    pmf::test::expect_factory(name, PMF_RANK_SECONDARY + 1, "oss4");
}

// The closed sink offers every format of the module, in the module's order.
TEST(Oss4Sink, TemplateCaps) {
  // The sink never leaves its initial state and nothing is attached at the path, so the caps asked
  // for below cannot depend on a device.
  PmfElement *sink = make_sink(kDsp);
  ASSERT_NE(sink, nullptr);
  PmfPad *pad = pmf_element_get_static_pad(sink, "sink");
  PmfCaps *caps = pmf_pad_get_caps(pad);
  const std::string text = caps_text(caps);
  // A find result of 0 means the text starts with these two formats. The rest of the long list is
  // left open, apart from the 24-bit check below.
  EXPECT_EQ(text.find("audio/x-mulaw, rate=(int)[ 1, 192000 ], channels=(int)[ 1, 4096 ]; "
                      "audio/x-alaw"),
            0u)
      << text;
  // The 24-bit formats in four bytes and in three merge into one structure.
  EXPECT_NE(text.find("width=(int){ 32, 24 }, depth=(int)24"), std::string::npos) << text;
  pmf_caps_unref(caps);
  pmf_object_unref(pad);
  pmf_object_unref(sink);
}

// The strings are borrowed pointers: whatever they point into must outlive the table of cases and
// must not be modified once the table is built.
struct ProbeCase {
  const char *name;
  SimOss4Dsp::Setup setup;
  const char *layout;  // PMF_OSS4_CHANNEL_LAYOUT, or nullptr
  // Written in the shortened notation the test builds: it begins at the rate value of the first
  // structure, and structures with channel positions appear as "<count positioned>" or "<count
  // unpositioned>".
  const char *expected;
};

// Builds a playback device whose one native format is S32Le, which native_part() relies on. nrates
// is passed apart from the rates, so that a case can claim more entries than it supplies.
SimOss4Dsp::Setup engine(int caps, int min_rate, int max_rate, int min_ch, int max_ch,
                         std::vector<unsigned> rates = {}, unsigned nrates = 0) {
  SimOss4Dsp::Setup setup;
  setup.engine.caps = caps | SimOss4Dsp::kCapOutput;
  setup.engine.oformats = SimOss4Dsp::kS32Le;
  setup.engine.min_rate = min_rate;
  setup.engine.max_rate = max_rate;
  setup.engine.min_channels = min_ch;
  setup.engine.max_channels = max_ch;
  setup.engine.rates = std::move(rates);
  setup.engine.nrates = nrates;
  return setup;
}

// The first structure of the probed caps (the device's one native format) up to the next
// format: the rate and channel variants the probe made.
std::string native_part(const std::string &caps) {
  // Mu-law heads the module's format list and is not native to these devices, so its first
  // appearance marks the end of the native part. If it is absent, end is npos and substr returns
  // the whole text.
  const std::size_t end = caps.find("; audio/x-mulaw");
  return caps.substr(0, end);
}

TEST(Oss4Probe, RatesAndChannels) {
  // Cases with this flag expect the minimum and maximum as a range, or as one value if they are
  // equal. Cases without it expect the driver's rate list cut to that range and kept in its order:
  // 48000, 44100, 8000 within 8000 to 44100 leaves { 44100, 8000 }.
  constexpr int kFree = SimOss4Dsp::kCapFreeRate;
  // The text ends right after "rate=(int)", so removing its length from the first structure leaves
  // the rate value at the front.
  const std::string s32 =
      "audio/x-raw-int, width=(int)32, depth=(int)32, signed=(boolean)true, "
      "endianness=(int)1234, rate=(int)";
  // With a minimum of 2 the first structure has exactly two channels instead of the range 1 to 2.
  // Then 4, 6 and 8 get structures of their own, and 9 to 16 share one without positions.
  auto sixteen = engine(kFree, 8000, 48000, 2, 16);
  sixteen.channel_order = 0x21;  // channels 3 and 4 unknown: no positions at all
  auto repeated = engine(kFree, 8000, 8000, 1, 6);
  repeated.channel_order = 0x112211;  // front left and right twice: no layout
  // One rate here and 19 from the loop make the 20 the engine supplies, although it claims 4000.
  // Repeated rates are expected to stay in the list. The string has to be finished before the
  // table takes its c_str().
  std::string twenty_rates = "{ 22050";
  for (int i = 1; i < 20; i++)
    twenty_rates += ", 22050";
  twenty_rates += " }, channels=(int)[ 1, 2 ]";
  // Limits are put right before use: 48000 to 8000 is expected as [ 8000, 48000 ], and a maximum
  // of 400000 as 192000. Channels 1 to 6 give [ 1, 2 ], 4 and 6, with no structure for 3 or 5.
  const ProbeCase cases[] = {
      {"rates swapped", engine(kFree, 48000, 8000, 1, 1), nullptr,
       "[ 8000, 48000 ], channels=(int)1"},
      {"one free rate", engine(kFree, 44100, 44100, 2, 2), nullptr, "44100, channels=(int)2"},
      {"rate list within the range", engine(0, 8000, 44100, 1, 2, {48000, 44100, 8000}, 3), nullptr,
       "{ 44100, 8000 }, channels=(int)[ 1, 2 ]"},
      {"more rates claimed than held",
       engine(0, 1, 192000, 1, 2, std::vector<unsigned>(20, 22050), 4000), nullptr,
       twenty_rates.c_str()},
      {"maximum rate clamped", engine(kFree, 1000, 400000, 1, 1), nullptr,
       "[ 1000, 192000 ], channels=(int)1"},
      {"one to six channels", engine(kFree, 8000, 8000, 1, 6), nullptr,
       "8000, channels=(int)[ 1, 2 ]; <4 positioned>; <6 positioned>"},
      {"positions named twice", repeated, nullptr,
       "8000, channels=(int)[ 1, 2 ]; <4 unpositioned>; <6 unpositioned>"},
      {"layout forced to two channels", engine(kFree, 8000, 8000, 1, 8), "21",
       "8000, channels=(int)[ 1, 2 ]"},
      {"sixteen channels", sixteen, nullptr,
       "[ 8000, 48000 ], channels=(int)2; <4 unpositioned>; <6 unpositioned>; <8 unpositioned>; "
       "channels=(int)[ 9, 16 ]"},
  };
  for (const ProbeCase &c : cases) {
    SCOPED_TRACE(c.name);
    if (c.layout)
      g_setenv("PMF_OSS4_CHANNEL_LAYOUT", c.layout, TRUE);
    // The layout variable has to be set before this call, which creates and opens the sink, and
    // unset after it. Otherwise the "21" of one case would also limit the sixteen channel case
    // that follows to two channels.
    std::string got = native_part(probed_caps(c.setup));
    g_unsetenv("PMF_OSS4_CHANNEL_LAYOUT");
    // Positioned structures are shown by their count and whether their positions are known.
    std::string shown;
    std::size_t from = 0;
    while (from < got.size()) {
      // Structures are separated by "; ". For the last one end is npos: the rest of the text is
      // taken and from moves to the end of the string, which stops the loop.
      std::size_t end = got.find("; ", from);
      std::string part = got.substr(from, end == std::string::npos ? end : end - from);
      from = end == std::string::npos ? got.size() : end + 2;
      const std::size_t ch = part.find("channels=(int)");
      const std::size_t pos = part.find("channel-positions");
      if (!shown.empty())
        shown += "; ";
      if (pos != std::string::npos) {
        const bool none = part.find("< none") != std::string::npos;
        // 14 is the length of "channels=(int)", so this picks the character after it:
        // "channels=(int)6" gives "6". One character is enough because the counts expected with
        // positions are 4, 6 and 8.
        shown += "<" + part.substr(ch + 14, 1) + (none ? " unpositioned>" : " positioned>");
      } else if (shown.empty()) {
        // The common prefix is removed by length alone. A shorter text, such as "READY failed", is
        // kept whole, so it shows up in the failure message.
        shown += part.substr(s32.size() <= part.size() ? s32.size() : 0);
      } else {
        // Later structures without positions are shown from their channel count on, as in
        // "channels=(int)[ 9, 16 ]".
        shown += part.substr(part.find("channels="));
      }
    }
    // The shortened text drops details, so a failure also prints the full caps.
    EXPECT_EQ(shown, c.expected) << got;
  }
}

TEST(Oss4Probe, DevicesTellingNoCapsOfferTheTemplate) {
  const std::string template_start = "audio/x-mulaw, rate=(int)[ 1, 192000 ]";
  // The only listed rate, 96000, lies above the range 8000 to 44100, so cutting the list to the
  // range leaves no rate at all.
  auto outside = engine(0, 8000, 44100, 1, 2, {96000}, 1);
  // A channel range of 0 to 0 gives no usable count, even though the rate is fine.
  auto no_channels = engine(SimOss4Dsp::kCapFreeRate, 8000, 8000, 0, 0);
  // Every rate above the highest taken: the clamped range would end below its start.
  auto all_above = engine(SimOss4Dsp::kCapFreeRate, 200000, 400000, 1, 1);
  // The same for channel counts above the 4096 taken.
  auto channels_above = engine(SimOss4Dsp::kCapFreeRate, 8000, 8000, 65536, 70000);
  for (const auto &setup : {outside, no_channels, all_above, channels_above}) {
    const std::string caps = probed_caps(setup);
    // Had the probe succeeded, the native S32Le structure would come first. Starting with mu-law
    // at the full rate range shows that the template was offered instead.
    EXPECT_EQ(caps.find(template_start), 0u) << caps;
  }
}

// The native format comes first, then every other format of the module, which OSS converts.
TEST(Oss4Probe, NativeFormatsFirst) {
  auto setup = engine(SimOss4Dsp::kCapFreeRate, 8000, 8000, 1, 1);
  setup.engine.oformats = SimOss4Dsp::kS24Packed | SimOss4Dsp::kALaw;
  const std::string caps = probed_caps(setup);
  // Width 24 comes before 32 here, while the template has { 32, 24 }: the native three-byte format
  // leads, and the four-byte one joins its structure.
  EXPECT_EQ(caps.find("audio/x-alaw, rate=(int)8000, channels=(int)1; audio/x-raw-int, "
                      "width=(int){ 24, 32 }, depth=(int)24"),
            0u)
      << caps;
  // Mu-law is not among the device's own formats, yet it has to be offered after them.
  EXPECT_NE(caps.find("audio/x-mulaw"), std::string::npos);
}

TEST(Oss4Sink, PlaysExactlyWhatAudiotestsrcSends) {
  // The caps fix every field, so the run that gives the reference bytes and the run into the
  // device produce the same samples.
  const std::string source =
      "audiotestsrc num-buffers=10 samplesperbuffer=800 freq=440 ! "
      "audio/x-raw-int, width=(int)16, depth=(int)16, signed=(boolean)true, "
      "endianness=(int)1234, rate=(int)16000, channels=(int)2";
  const Bytes sent = reference_bytes(source);
  // Ten buffers of 800 frames, each frame two channels of two bytes: 32000 bytes. This also keeps
  // the comparison below from passing on an empty reference.
  ASSERT_EQ(sent.size(), 10u * 800 * 4);

  SimOss4Dsp::Setup setup;
  setup.engine.oformats = 0x10;
  auto device = std::make_shared<SimOss4Dsp>(setup);
  pmf::test::devsim::Attachment attached(kDsp, device);
  {
    // The inner block destroys the pipeline before the played bytes are compared and the open
    // descriptors counted. The device outlives it through the shared pointer held by the test.
    pmf::test::LaunchPipeline pipeline(source + " ! oss4sink name=sink device=" + kDsp);
    EXPECT_EQ(pipeline.play_to_end(), "");
    EXPECT_EQ(device->classic().format(), SimOssDsp::kS16Le);
    EXPECT_EQ(device->classic().channels(), 2);
    EXPECT_EQ(device->classic().rate(), 16000);
  }
  // Silence is removed from both sides, so silence in the device's stream that the source did not
  // send cannot fail the comparison.
  const Bytes heard = without_silence(device->classic().played()), expected = without_silence(sent);
  // The sizes must agree first: this form of std::equal reads as many bytes from expected as heard
  // holds.
  ASSERT_EQ(heard.size(), expected.size());
  EXPECT_TRUE(std::equal(heard.begin(), heard.end(), expected.begin()));
  EXPECT_EQ(pmf::test::devsim::open_descriptors(), 0u);
}

// A driver that leaves another rate than asked for stops the pipeline.
TEST(Oss4Sink, FormatTheDriverChangedIsAnError) {
  SimOss4Dsp::Setup setup;
  // The device settles on 44100 whatever is asked for, so the 22050 fixed in the pipeline below
  // cannot be met.
  setup.rates = SimOssDsp::nearest_of({44100});
  auto device = std::make_shared<SimOss4Dsp>(setup);
  pmf::test::devsim::Attachment attached(kDsp, device);
  pmf::test::LaunchPipeline pipeline(
      std::string("audiotestsrc num-buffers=5 ! audio/x-raw-int, rate=(int)22050 ! "
                  "oss4sink name=sink device=") +
      kDsp);
  const std::string error = pipeline.play_to_end();
  EXPECT_NE(error.find("Format actually configured wasn't the one we requested"), std::string::npos)
      << error;
  // The error has to come before any sample reaches the device, or it would be played at the wrong
  // speed.
  EXPECT_TRUE(device->classic().played().empty());
}

TEST(Oss4Sink, ReadyFailsOnDevicesItCannotUse) {
  {
    SCOPED_TRACE("classic OSS");
    // A classic device is put at the path where an OSS 4 one is expected. The enclosing block
    // detaches it again, so the loop below can attach its own devices under the same name.
    pmf::test::devsim::Attachment attached(
        kDsp, std::make_shared<SimOssDsp>(SimOssDsp::kS16Le, SimOssDsp::all_rates(1, 96000)));
    PmfElement *sink = make_sink(kDsp);
    pmf::ossaudio::test::expect_ready_fails(
        sink, PMF_RESOURCE_ERROR_OPEN_WRITE,
        "Could not open audio device for playback. This version of the Open Sound System is not "
        "supported by this element.");
    pmf_object_unref(sink);
  }
  // EBUSY has an error code and text of its own, EACCES differs from the general case only in its
  // text, and ENOENT takes the general text with nothing added.
  for (int error : {EBUSY, EACCES, ENOENT}) {
    SCOPED_TRACE(error);
    auto device = std::make_shared<SimOss4Dsp>(SimOss4Dsp::Setup{});
    device->fail_open(error);
    pmf::test::devsim::Attachment attached(kDsp, device);
    PmfElement *sink = make_sink(kDsp);
    const char *text =
        error == EBUSY    ? "Could not open audio device for playback. Device is being used by "
                            "another application."
        : error == EACCES ? "Could not open audio device for playback. You don't have "
                            "permission to open the device."
                          : "Could not open audio device for playback.";
    pmf::ossaudio::test::expect_ready_fails(
        sink, error == EBUSY ? PMF_RESOURCE_ERROR_BUSY : PMF_RESOURCE_ERROR_OPEN_WRITE, text);
    pmf_object_unref(sink);
  }
  // Neither refused opens nor the device turned down for its version may leave a descriptor
  // behind.
  EXPECT_EQ(pmf::test::devsim::open_descriptors(), 0u);
}

// Versions up to 0x40002 are older OSS; the one after is OSS 4.
TEST(Oss4Sink, VersionCheckBoundary) {
  for (int version : {0x40002, 0x40003}) {
    // The trace shows the version in decimal: 262146 for 0x40002 and 262147 for 0x40003.
    SCOPED_TRACE(version);
    SimOss4Dsp::Setup setup;
    setup.version = version;
    pmf::test::devsim::Attachment attached(kDsp, std::make_shared<SimOss4Dsp>(setup));
    PmfElement *sink = make_sink(kDsp);
    if (version == 0x40002) {
      pmf::ossaudio::test::expect_ready_fails(
          sink, PMF_RESOURCE_ERROR_OPEN_WRITE,
          "Could not open audio device for playback. This version of the Open Sound System is "
          "not supported by this element.");
    } else {
      EXPECT_EQ(pmf_element_set_state(sink, PMF_STATE_READY), PMF_STATE_CHANGE_SUCCESS);
      pmf_element_set_state(sink, PMF_STATE_NULL);
    }
    pmf_object_unref(sink);
  }
}

// The ring buffer has the device's fragments as segments, and four segments more.
TEST(Oss4Sink, SegmentsFromTheDevicesFragments) {
  SimOss4Dsp::Setup setup;
  // 16 fragments of 4096 bytes are expected as a segment size of 4096 and 16 + 4 = 20 segments.
  setup.fragments = 16;
  setup.fragment_size = 4096;
  pmf::test::devsim::Attachment attached(kDsp, std::make_shared<SimOss4Dsp>(setup));
  pmf::test::LaunchPipeline pipeline(
      std::string("audiotestsrc num-buffers=50 ! oss4sink name=sink device=") + kDsp);
  ASSERT_TRUE(pipeline.element("sink"));
  // The ring buffer gets its sizes only once a format is negotiated, so READY would be too early.
  // PAUSED completes asynchronously, when the first buffer has reached the sink, hence the bounded
  // wait below.
  ASSERT_EQ(pmf_element_set_state(pipeline.pipeline(), PMF_STATE_PAUSED), PMF_STATE_CHANGE_ASYNC);
  ASSERT_EQ(pmf_element_get_state(pipeline.pipeline(), nullptr, nullptr,
                                  pmf::test::bound(5 * PMF_SECOND)),
            PMF_STATE_CHANGE_SUCCESS);
  // A borrowed pointer into the sink: it is read while the pipeline is paused and not used after
  // the change to NULL.
  PmfRingBuffer *ring = PMF_BASE_AUDIO_SINK(pipeline.element("sink"))->ringbuffer;
  ASSERT_NE(ring, nullptr);
  EXPECT_EQ(ring->spec.segsize, 4096);
  EXPECT_EQ(ring->spec.segtotal, 20);
  pmf_element_set_state(pipeline.pipeline(), PMF_STATE_NULL);
}

TEST(Oss4Sink, VolumeAndMuteWords) {
  SimOss4Dsp::Setup setup;
  // The low byte 0x50 is 80, so a volume of 0.8 is expected, not the 0.4 of the high byte or the
  // average of 0.6.
  setup.play_volume = 0x2850;  // right 40, left 80
  auto device = std::make_shared<SimOss4Dsp>(setup);
  pmf::test::devsim::Attachment attached(kDsp, device);
  PmfElement *sink = make_sink(kDsp);
  ASSERT_EQ(pmf_element_set_state(sink, PMF_STATE_READY), PMF_STATE_CHANGE_SUCCESS);
  gdouble volume = 0;
  g_object_get(sink, "volume", &volume, NULL);
  EXPECT_DOUBLE_EQ(volume, 0.8);
  g_object_set(sink, "volume", 0.5, NULL);
  // Levels above 255 stay inside their own byte.
  g_object_set(sink, "volume", 9.0, NULL);
  // Starts as the opposite of the expected answer, so a getter that wrote nothing would be
  // noticed.
  gboolean mute = TRUE;
  g_object_get(sink, "mute", &mute, NULL);
  EXPECT_FALSE(mute);
  g_object_set(sink, "mute", TRUE, NULL);
  g_object_get(sink, "mute", &mute, NULL);
  EXPECT_TRUE(mute);
  g_object_set(sink, "mute", FALSE, NULL);
  // 0.5 becomes 50, or 0x32, in both bytes. 9.0 would be 900 and is held at 255, giving 0xFFFF.
  // Muting writes 0, and unmuting writes back the 0xFFFF from before. Reading the volume or the
  // mute state adds no write.
  EXPECT_EQ(device->play_volume_writes(), (std::vector<int>{0x3232, 0xFFFF, 0, 0xFFFF}));
  // Higher bits do not count for the mute state.
  device->set_play_volume(0x10000);
  g_object_get(sink, "mute", &mute, NULL);
  EXPECT_TRUE(mute);
  pmf_element_set_state(sink, PMF_STATE_NULL);
  // Unmuting without a mute before restores both channels at 100.
  PmfElement *fresh = make_sink(kDsp);
  // This needs a new element, because the first sink has already been through a mute and has a
  // level to return to.
  ASSERT_EQ(pmf_element_set_state(fresh, PMF_STATE_READY), PMF_STATE_CHANGE_SUCCESS);
  g_object_set(fresh, "mute", FALSE, NULL);
  // 0x64 is 100. Only the last entry is looked at, since the device still holds the writes of the
  // first sink.
  EXPECT_EQ(device->play_volume_writes().back(), 0x6464);
  pmf_element_set_state(fresh, PMF_STATE_NULL);
  pmf_object_unref(fresh);
  pmf_object_unref(sink);
}

TEST(Oss4Sink, DeviceFromTheEnvironmentAndItsName) {
  g_setenv("AUDIODEV", kDsp, TRUE);
  PmfElement *sink = pmf_element_factory_make("oss4sink", NULL);
  // The variable can go as soon as the element exists: the sink takes the path when it is created,
  // as the check below shows.
  g_unsetenv("AUDIODEV");
  ASSERT_NE(sink, nullptr);
  pmf_object_ref_sink(sink);
  gchar *device = nullptr;
  g_object_get(sink, "device", &device, NULL);
  EXPECT_STREQ(device, kDsp);
  g_free(device);

  SimOss4Dsp::Setup setup;
  SimOss4Dsp::Engine listed;
  listed.devnode = kDsp;
  listed.name = std::string(64, 'N');  // fills the field, unterminated
  // The matching engine comes second, so the name has to be found by device node and not by taking
  // the first entry.
  setup.audios = {SimOss4Dsp::Engine{}, listed};
  pmf::test::devsim::Attachment attached(kDsp, std::make_shared<SimOss4Dsp>(setup));
  gchar *name = nullptr;
  // The sink is still closed here, so the name has to be looked up without a descriptor of its
  // own. The count at the end of the test shows that nothing opened on the way stays open.
  g_object_get(sink, "device-name", &name, NULL);
  EXPECT_EQ(name ? std::string(name) : "NULL", std::string(64, 'N'));
  g_free(name);
  ASSERT_EQ(pmf_element_set_state(sink, PMF_STATE_READY), PMF_STATE_CHANGE_SUCCESS);
  // The device cannot change while open.
  PMF_EXPECT_WARNING(g_object_set(sink, "device", "/dev/other", NULL));
  // The refused path must leave the old one in place. g_object_get returns a new copy of the
  // string, which needs its own g_free.
  g_object_get(sink, "device", &device, NULL);
  EXPECT_STREQ(device, kDsp);
  g_free(device);
  pmf_element_set_state(sink, PMF_STATE_NULL);
  pmf_object_unref(sink);
  EXPECT_EQ(pmf::test::devsim::open_descriptors(), 0u);
}

// Without a "device" the sink takes the first playback device the probe lists.
TEST(Oss4Sink, FirstPlaybackDeviceByDefault) {
  SimOss4Dsp::Setup setup;
  SimOss4Dsp::Engine capture, disabled, playback;
  capture.devnode = "/dev/oss/sim/pcmin0";
  capture.caps = SimOss4Dsp::kCapInput;
  disabled.devnode = "/dev/oss/sim/pcm-off";
  disabled.caps = SimOss4Dsp::kCapOutput;
  disabled.enabled = 0;
  playback.devnode = kDsp;
  playback.caps = SimOss4Dsp::kCapOutput;
  // The one usable engine is last: the first only records and the second is disabled, so neither
  // taking the first entry nor checking the direction alone would find it.
  setup.audios = {capture, disabled, playback};
  auto device = std::make_shared<SimOss4Dsp>(setup);
  // The closed sink has no descriptor to ask, so the list of devices is read through /dev/mixer.
  // The same simulated device is also attached at the playback path, which READY opens.
  pmf::test::devsim::Attachment mixer("/dev/mixer", device);
  pmf::test::devsim::Attachment dsp(kDsp, device);
  // Created directly and not through make_sink(), which would set "device" and bypass the default
  // being tested.
  PmfElement *sink = pmf_element_factory_make("oss4sink", NULL);
  ASSERT_NE(sink, nullptr);
  pmf_object_ref_sink(sink);
  GValueArray *values =
      pmf_property_probe_probe_and_get_values_name(PMF_PROPERTY_PROBE(sink), "device");
  ASSERT_NE(values, nullptr);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  ASSERT_EQ(values->n_values, 1u);
  EXPECT_STREQ(g_value_get_string(g_value_array_get_nth(values, 0)), kDsp);
  // The array from the probe belongs to the caller. The GLib functions for it are deprecated,
  // hence the macros that silence the warnings around them.
  g_value_array_free(values);
  G_GNUC_END_IGNORE_DEPRECATIONS
  ASSERT_EQ(pmf_element_set_state(sink, PMF_STATE_READY), PMF_STATE_CHANGE_SUCCESS);
  gchar *name = nullptr;
  g_object_get(sink, "device-name", &name, NULL);
  // No name was given to the playback engine above, so the simulation's default name is expected.
  EXPECT_STREQ(name, "Simulated OSS4 engine");
  g_free(name);
  pmf_element_set_state(sink, PMF_STATE_NULL);
  pmf_object_unref(sink);
}

// A driver claiming billions of audio devices: the probe and the name lookup ask for no more
// than a system can have, and still find the listed ones.
TEST(Oss4Sink, HostileDeviceCountIsBounded) {
  SimOss4Dsp::Setup setup;
  SimOss4Dsp::Engine playback;
  playback.devnode = kDsp;
  playback.caps = SimOss4Dsp::kCapOutput;
  playback.name = "Listed engine";
  setup.audios = {playback};
  // The claimed count is 2147483647 while a single engine is listed, so a loop that trusted it
  // would make about two billion requests.
  setup.audios_claimed = G_MAXINT;
  auto device = std::make_shared<SimOss4Dsp>(setup);
  pmf::test::devsim::Attachment mixer("/dev/mixer", device);
  pmf::test::devsim::Attachment dsp(kDsp, device);
  PmfElement *sink = pmf_element_factory_make("oss4sink", NULL);
  ASSERT_NE(sink, nullptr);
  pmf_object_ref_sink(sink);
  GValueArray *values =
      pmf_property_probe_probe_and_get_values_name(PMF_PROPERTY_PROBE(sink), "device");
  ASSERT_NE(values, nullptr);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  ASSERT_EQ(values->n_values, 1u);
  EXPECT_STREQ(g_value_get_string(g_value_array_get_nth(values, 0)), kDsp);
  g_value_array_free(values);
  G_GNUC_END_IGNORE_DEPRECATIONS
  gchar *name = nullptr;
  // The path is set only now, so the probe above ran without it. The name lookup then has to cope
  // with the same claimed count. The sink never leaves NULL, so dropping the reference is all the
  // cleanup it needs.
  g_object_set(sink, "device", kDsp, NULL);
  g_object_get(sink, "device-name", &name, NULL);
  EXPECT_STREQ(name, "Listed engine");
  g_free(name);
  pmf_object_unref(sink);
}

}  // namespace
}  // namespace pmf::oss4::test
