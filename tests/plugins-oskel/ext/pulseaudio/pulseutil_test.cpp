// The pulseaudio module's conversions: ring-buffer specs to sample specifications, channel
// positions to and from channel maps, the client name, linear volumes, property lists, and the
// layout and delay of a record stream.
#include "plugins-oskel/ext/pulseaudio/pulseutil.h"

#include "plugins-oskel/ext/pulseaudio/pulseconnection.h"

#include <gtest/gtest.h>
#include <pmf/audio/multichannel.h>
#include <pmf/pmf.h>

#include <cstring>
#include <vector>

#include "tests/support/pmf_test_log.h"

namespace pmf::pulseaudio::test {
namespace {

// A ring-buffer spec parsed from |caps| (the ring-buffer spec keeps the caps until it is cleared).
class Spec {
 public:
  // Zeroing comes first so that spec_.caps is null if the string does not parse. The local
  // reference can be dropped at once because the spec holds one of its own.
  explicit Spec(const char *caps) {
    memset(&spec_, 0, sizeof spec_);
    PmfCaps *parsed = pmf_caps_from_string(caps);
    parsed_ = parsed && pmf_ring_buffer_parse_caps(&spec_, parsed);
    if (parsed)
      pmf_caps_unref(parsed);
  }
  // Releases the reference taken during parsing, and does nothing if no caps were ever stored.
  ~Spec() {
    if (spec_.caps)
      pmf_caps_unref(spec_.caps);
  }
  // A copy would hold the same caps pointer without a reference of its own, and both destructors
  // would release it.
  Spec(const Spec &) = delete;
  Spec &operator=(const Spec &) = delete;

  bool parsed() const { return parsed_; }
  PmfRingBufferSpec *get() { return &spec_; }
  // Returns the structure inside the spec's own caps, so positions set on it are seen by a
  // conversion that is given get(). Call it only after parsed() has returned true.
  PmfStructure *structure() { return pmf_caps_get_structure(spec_.caps, 0); }

 private:
  PmfRingBufferSpec spec_;
  bool parsed_ = false;
};

// The format is compared only for supported cases; the value in the other rows is never looked at.
struct SampleCase {
  const char *caps;
  bool supported;
  pa_sample_format_t format;
};

TEST(PulseSampleSpec, EveryFormatOfTheTableAndNothingElse) {
  // Endianness 1234 is little and 4321 big. Width is the storage size and depth the bits used, so
  // depth 24 gives S24LE at width 24 but S24_32LE at width 32. The last row fails on its channel
  // count alone: 33 is one more than libpulse's maximum of 32.
  const SampleCase cases[] = {
      {"audio/x-raw-int, endianness=(int)1234, signed=(boolean)true, width=(int)16, "
       "depth=(int)16, rate=(int)44100, channels=(int)2",
       true, PA_SAMPLE_S16LE},
      {"audio/x-raw-int, endianness=(int)4321, signed=(boolean)true, width=(int)16, "
       "depth=(int)16, rate=(int)44100, channels=(int)2",
       true, PA_SAMPLE_S16BE},
      {"audio/x-raw-float, endianness=(int)1234, width=(int)32, rate=(int)48000, channels=(int)1",
       true, PA_SAMPLE_FLOAT32LE},
      {"audio/x-raw-float, endianness=(int)4321, width=(int)32, rate=(int)48000, channels=(int)1",
       true, PA_SAMPLE_FLOAT32BE},
      {"audio/x-raw-int, endianness=(int)1234, signed=(boolean)true, width=(int)32, "
       "depth=(int)32, rate=(int)8000, channels=(int)1",
       true, PA_SAMPLE_S32LE},
      {"audio/x-raw-int, endianness=(int)4321, signed=(boolean)true, width=(int)32, "
       "depth=(int)32, rate=(int)8000, channels=(int)1",
       true, PA_SAMPLE_S32BE},
      // 24 bits in three bytes and in four.
      {"audio/x-raw-int, endianness=(int)1234, signed=(boolean)true, width=(int)24, "
       "depth=(int)24, rate=(int)8000, channels=(int)1",
       true, PA_SAMPLE_S24LE},
      {"audio/x-raw-int, endianness=(int)4321, signed=(boolean)true, width=(int)24, "
       "depth=(int)24, rate=(int)8000, channels=(int)1",
       true, PA_SAMPLE_S24BE},
      {"audio/x-raw-int, endianness=(int)1234, signed=(boolean)true, width=(int)32, "
       "depth=(int)24, rate=(int)8000, channels=(int)1",
       true, PA_SAMPLE_S24_32LE},
      {"audio/x-raw-int, endianness=(int)4321, signed=(boolean)true, width=(int)32, "
       "depth=(int)24, rate=(int)8000, channels=(int)1",
       true, PA_SAMPLE_S24_32BE},
      {"audio/x-raw-int, signed=(boolean)false, width=(int)8, depth=(int)8, rate=(int)8000, "
       "channels=(int)1",
       true, PA_SAMPLE_U8},
      {"audio/x-mulaw, rate=(int)8000, channels=(int)1", true, PA_SAMPLE_ULAW},
      {"audio/x-alaw, rate=(int)8000, channels=(int)1", true, PA_SAMPLE_ALAW},
      // Formats libpulse has no counterpart for.
      {"audio/x-raw-int, endianness=(int)1234, signed=(boolean)false, width=(int)16, "
       "depth=(int)16, rate=(int)44100, channels=(int)2",
       false, PA_SAMPLE_INVALID},
      {"audio/x-raw-int, signed=(boolean)true, width=(int)8, depth=(int)8, rate=(int)8000, "
       "channels=(int)1",
       false, PA_SAMPLE_INVALID},
      {"audio/x-raw-float, endianness=(int)1234, width=(int)64, rate=(int)48000, channels=(int)1",
       false, PA_SAMPLE_INVALID},
      // A format of the table with more channels than libpulse takes.
      {"audio/x-raw-int, endianness=(int)1234, signed=(boolean)true, width=(int)16, "
       "depth=(int)16, rate=(int)44100, channels=(int)33",
       false, PA_SAMPLE_INVALID},
  };
  for (const SampleCase &c : cases) {
    SCOPED_TRACE(c.caps);
    Spec spec(c.caps);
    // Parsing must succeed even for the unsupported rows, so that a refusal below comes from the
    // conversion and not from the caps parser.
    ASSERT_TRUE(spec.parsed());
    pa_sample_spec ss;
    // Starts from libpulse's invalid values, so the fields checked below must have been filled in
    // by the conversion.
    pa_sample_spec_init(&ss);
    EXPECT_EQ(pmf_pulse_fill_sample_spec(spec.get(), &ss), c.supported);
    if (!c.supported)
      continue;
    EXPECT_EQ(ss.format, c.format);
    EXPECT_EQ(ss.rate, guint32(spec.get()->rate));
    EXPECT_EQ(ss.channels, spec.get()->channels);
  }
}

TEST(PulseSampleSpec, TheWidthMustMatchTheFormat) {
  Spec spec(
      "audio/x-raw-int, signed=(boolean)false, width=(int)8, depth=(int)8, rate=(int)8000, "
      "channels=(int)1");
  ASSERT_TRUE(spec.parsed());
  pa_sample_spec ss;
  // The fields are overwritten after parsing to build combinations that the caps did not give:
  // here the one-byte unsigned format claims 16 bits.
  spec.get()->width = 16;
  EXPECT_FALSE(pmf_pulse_fill_sample_spec(spec.get(), &ss));
  // A format that packs 24 bits into three bytes must be refused when the width says four.
  spec.get()->format = PMF_S24_3LE;
  spec.get()->width = 32;
  EXPECT_FALSE(pmf_pulse_fill_sample_spec(spec.get(), &ss));
  // With the width put right, the zero rate is the only thing left to refuse.
  spec.get()->width = 24;
  spec.get()->rate = 0;
  EXPECT_FALSE(pmf_pulse_fill_sample_spec(spec.get(), &ss)) << "libpulse refuses rate 0";
}

// Carries no channel positions; each test that needs some adds them to its own parsed copy.
constexpr const char *kSixChannels =
    "audio/x-raw-int, endianness=(int)1234, signed=(boolean)true, width=(int)16, depth=(int)16, "
    "rate=(int)48000, channels=(int)6";

TEST(PulseChannelMap, FromThePositionsOfTheCaps) {
  {
    Spec spec(kSixChannels);
    ASSERT_TRUE(spec.parsed());
    pa_channel_map map;
    // Without positions, six channels give no map, rather than a guessed layout. The mono case at
    // the end of this test shows that a single channel needs none.
    EXPECT_EQ(pmf_pulse_pmf_to_channel_map(&map, spec.get()), nullptr)
        << "six channels without positions";
  }
  {
    Spec spec(kSixChannels);
    const PmfAudioChannelPosition pos[] = {
        PMF_AUDIO_CHANNEL_POSITION_FRONT_LEFT,   PMF_AUDIO_CHANNEL_POSITION_FRONT_RIGHT,
        PMF_AUDIO_CHANNEL_POSITION_FRONT_CENTER, PMF_AUDIO_CHANNEL_POSITION_LFE,
        PMF_AUDIO_CHANNEL_POSITION_REAR_LEFT,    PMF_AUDIO_CHANNEL_POSITION_REAR_RIGHT};
    // Has to follow the parsing, because it changes the caps that the spec holds.
    pmf_audio_set_channel_positions(spec.structure(), pos);
    pa_channel_map map;
    // On success the function returns the map it was given, and on failure null.
    ASSERT_EQ(pmf_pulse_pmf_to_channel_map(&map, spec.get()), &map);
    ASSERT_EQ(map.channels, 6);
    const std::vector<int> got(map.map, map.map + 6);
    // These are libpulse's own numbers in the order of the caps: front left 1, front right 2,
    // front center 3, LFE 7, rear left 5 and rear right 6. LFE is numbered after the rear pair, so
    // a plain count from 1 to 6 would be wrong.
    EXPECT_EQ(got, (std::vector<int>{1, 2, 3, 7, 5, 6}));
  }
  {
    Spec spec(kSixChannels);
    // Positions are present here but all say none, which must be refused just like missing ones.
    std::vector<PmfAudioChannelPosition> none(6, PMF_AUDIO_CHANNEL_POSITION_NONE);
    pmf_audio_set_channel_positions(spec.structure(), none.data());
    pa_channel_map map;
    EXPECT_EQ(pmf_pulse_pmf_to_channel_map(&map, spec.get()), nullptr) << "unpositioned";
  }
  {
    Spec spec(
        "audio/x-raw-int, endianness=(int)1234, signed=(boolean)true, width=(int)16, "
        "depth=(int)16, rate=(int)48000, channels=(int)1");
    pa_channel_map map;
    ASSERT_EQ(pmf_pulse_pmf_to_channel_map(&map, spec.get()), &map);
    EXPECT_EQ(map.channels, 1);
    // The caps name no position, yet the single channel becomes mono and not, say, front left.
    EXPECT_EQ(map.map[0], PA_CHANNEL_POSITION_MONO);
  }
}

TEST(PulseChannelMap, ToThePositionsOfTheCaps) {
  {
    Spec spec(kSixChannels);
    pa_channel_map map;
    // Side channels are used here so that the test would notice if they were turned into the rear
    // pair.
    ASSERT_NE(pa_channel_map_parse(&map,
                                   "front-left,front-right,front-center,lfe,side-left,"
                                   "side-right"),
              nullptr);
    // Success returns the spec itself; the positions are written into its caps and read back from
    // there.
    ASSERT_EQ(pmf_pulse_channel_map_to_pmf(&map, spec.get()), spec.get());
    PmfAudioChannelPosition *pos = pmf_audio_get_channel_positions(spec.structure());
    ASSERT_NE(pos, nullptr);
    // Copied before the array is freed, so the comparison does not touch released memory.
    const std::vector<int> got(pos, pos + 6);
    g_free(pos);
    EXPECT_EQ(got,
              (std::vector<int>{
                  PMF_AUDIO_CHANNEL_POSITION_FRONT_LEFT, PMF_AUDIO_CHANNEL_POSITION_FRONT_RIGHT,
                  PMF_AUDIO_CHANNEL_POSITION_FRONT_CENTER, PMF_AUDIO_CHANNEL_POSITION_LFE,
                  PMF_AUDIO_CHANNEL_POSITION_SIDE_LEFT, PMF_AUDIO_CHANNEL_POSITION_SIDE_RIGHT}));
  }
  {
    // One auxiliary channel makes every position none.
    Spec spec(kSixChannels);
    pa_channel_map map;
    // Only the fourth channel lacks a speaker position, yet the five that have one must lose
    // theirs too.
    ASSERT_NE(pa_channel_map_parse(&map,
                                   "front-left,front-right,front-center,aux0,rear-left,"
                                   "rear-right"),
              nullptr);
    ASSERT_EQ(pmf_pulse_channel_map_to_pmf(&map, spec.get()), spec.get());
    PmfAudioChannelPosition *pos = pmf_audio_get_channel_positions(spec.structure());
    ASSERT_NE(pos, nullptr);
    for (int i = 0; i < 6; i++) {
      EXPECT_EQ(pos[i], PMF_AUDIO_CHANNEL_POSITION_NONE) << i;
    }
    g_free(pos);
  }
  {
    Spec spec(kSixChannels);
    pa_channel_map map;
    // A two-channel map against a six-channel spec: the counts differ, so the call must log a
    // critical message and return null.
    pa_channel_map_init_stereo(&map);
    PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_pulse_channel_map_to_pmf(&map, spec.get()), nullptr));
  }
}

TEST(PulseConversions, ClientNameIsTheApplicationName) {
  // The application name is global to the process, so it stays set for tests that run later.
  g_set_application_name("pulse conversions test");
  // The string is the caller's to free.
  gchar *name = pmf_pulse_client_name();
  EXPECT_STREQ(name, "pulse conversions test");
  g_free(name);
}

TEST(PulseConversions, LinearVolumeOnEveryChannel) {
  pa_cvolume v;
  // Linear 1.0 is libpulse's normal volume, set on exactly the number of channels asked for.
  pmf_pulse_cvolume_from_linear(&v, 3, 1.0);
  EXPECT_EQ(v.channels, 3);
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(v.values[i], PA_VOLUME_NORM);
  }
  // Reuses the same variable, so the channel count must be overwritten, from 3 down to 2.
  pmf_pulse_cvolume_from_linear(&v, 2, 0.0);
  EXPECT_EQ(v.channels, 2);
  EXPECT_TRUE(pa_cvolume_is_muted(&v));
}

TEST(PulseConversions, PropertyListOfTheStringFields) {
  // Two string fields and one integer: only the strings may reach the property list.
  PmfStructure *s =
      pmf_structure_new("props", "media.role", G_TYPE_STRING, "music", "volume", G_TYPE_INT, 3,
                        "application.name", G_TYPE_STRING, "test", NULL);
  pa_proplist *list = pmf_pulse_make_proplist(s);
  // Freed before the list is read, so the list must hold copies of its own.
  pmf_structure_free(s);
  // The exact size also catches entries that none of the lookups below ask for.
  EXPECT_EQ(pa_proplist_size(list), 2u);
  EXPECT_STREQ(pa_proplist_gets(list, "media.role"), "music");
  EXPECT_STREQ(pa_proplist_gets(list, "application.name"), "test");
  EXPECT_FALSE(pa_proplist_contains(list, "volume"));
  pa_proplist_free(list);
}

}  // namespace
}  // namespace pmf::pulseaudio::test

namespace pmf::pulseaudio::test {
namespace {

TEST(PulseRecordStream, SegmentsOfTheGrantedFragmentSize) {
  struct Case {
    guint32 granted, wanted, segment;
  };
  // The segment is the largest whole multiple of the granted size that fits in the wanted one, but
  // at least one fragment. With 1764 granted and 4410 wanted, two make 3528 and a third would
  // reach 5292. A granted size of 0 must yield 0 and not divide by zero.
  const Case cases[] = {
      {1764, 4410, 3528},  // two granted fragments fit in the wanted segment
      {8820, 4410, 8820},  // a larger fragment is taken as it is
      {4410, 4410, 4410},
      {0, 4410, 0},  // no fragment size granted
  };
  for (const Case &c : cases) {
    EXPECT_EQ(record_segment_size(c.granted, c.wanted), c.segment) << c.granted;
  }
}

TEST(PulseRecordStream, LatencyAsFrames) {
  // The latency is in microseconds: 20000 of them at 48000 frames a second are 20000 * 48000 /
  // 1000000 = 960 frames.
  EXPECT_EQ(frames_of_latency(20000, 48000), 960u);
  EXPECT_EQ(frames_of_latency(0, 48000), 0u);
  // Both the latency times the rate, about 1.7e14, and the sum behind it need 64-bit arithmetic;
  // in 32 bits the product would wrap.
  EXPECT_EQ(frames_of_latency(G_GUINT64_CONSTANT(3600000000), 48000), 172800000u) << "an hour";
}

}  // namespace
}  // namespace pmf::pulseaudio::test
