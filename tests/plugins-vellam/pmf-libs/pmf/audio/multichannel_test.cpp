// Channel positions: layouts checked, written to caps and read back, also through caps text.

#include <gtest/gtest.h>
#include <pmf/audio/multichannel.h>
#include <pmf/cxx/ref.h>
#include "tests/support/pmf_test_log.h"

#include <vector>

namespace {

using Positions = std::vector<PmfAudioChannelPosition>;

// The tests put positions on a caps structure through the setter or through caps text, and read
// them back with get, which turns the library's array into a vector that compares by value. A bad
// layout shows up as a critical from the setter but as a warning from the getter, and the tests
// expect each in its place.
constexpr auto FL = PMF_AUDIO_CHANNEL_POSITION_FRONT_LEFT;
constexpr auto FR = PMF_AUDIO_CHANNEL_POSITION_FRONT_RIGHT;
constexpr auto FC = PMF_AUDIO_CHANNEL_POSITION_FRONT_CENTER;
constexpr auto LFE = PMF_AUDIO_CHANNEL_POSITION_LFE;
constexpr auto RL = PMF_AUDIO_CHANNEL_POSITION_REAR_LEFT;
constexpr auto RR = PMF_AUDIO_CHANNEL_POSITION_REAR_RIGHT;
constexpr auto MONO = PMF_AUDIO_CHANNEL_POSITION_FRONT_MONO;
constexpr auto NONE = PMF_AUDIO_CHANNEL_POSITION_NONE;

pmf::StructurePtr raw_audio(gint channels) {
  return pmf::StructurePtr(
      pmf_structure_new("audio/x-raw-int", "channels", G_TYPE_INT, channels, nullptr));
}

// Caps text names positions by the enumeration's nicks: the type must exist to read them.
void register_position_type() {
  // Asking for the type registers it, and it stays registered after the class reference is dropped
  // again.
  g_type_class_unref(g_type_class_ref(PMF_TYPE_AUDIO_CHANNEL_POSITION));
}

// Gives an empty vector when the library returns no positions, whether it refused the field or has
// no default.
Positions get(PmfStructure *s) {
  gint channels = 0;
  pmf_structure_get_int(s, "channels", &channels);
  PmfAudioChannelPosition *pos = pmf_audio_get_channel_positions(s);
  if (pos == nullptr)
    return {};
  // The array has one entry per channel and is the caller's to free.
  Positions out(pos, pos + channels);
  g_free(pos);
  return out;
}

struct LayoutCase {
  Positions positions;
  bool valid;
};

class Layouts : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(Layouts, AreCheckedAndOnlyValidOnesAreWritten) {
  const LayoutCase &c = GetParam();
  const auto channels = static_cast<guint>(c.positions.size());
  EXPECT_EQ(pmf_audio_check_channel_positions(c.positions.data(), channels), c.valid);

  // The setter is given no count, so the structure must carry the same number of channels as the
  // vector has entries.
  pmf::StructurePtr s = raw_audio(static_cast<gint>(channels));
  if (c.valid) {
    pmf_audio_set_channel_positions(s.get(), c.positions.data());
    EXPECT_EQ(get(s.get()), c.positions);
  } else {
    PMF_EXPECT_CRITICAL(pmf_audio_set_channel_positions(s.get(), c.positions.data()));
    // A refused layout must also leave the structure without the field, not merely log.
    EXPECT_FALSE(pmf_structure_has_field(s.get(), "channel-positions"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    ChannelPositions, Layouts,
    ::testing::Values(LayoutCase{{MONO}, true}, LayoutCase{{FL, FR}, true},
                      LayoutCase{{FC, FL, FR, RL, RR, LFE}, true},
                      LayoutCase{{NONE, NONE, NONE}, true},
                      // a position twice
                      LayoutCase{{FL, FL}, false},
                      // some channels positioned, some not
                      LayoutCase{{FL, FR, NONE}, false},
                      // mono beside front left
                      LayoutCase{{MONO, FL, FC}, false},
                      // out of range
                      LayoutCase{{FL, static_cast<PmfAudioChannelPosition>(13)}, false},
                      LayoutCase{{PMF_AUDIO_CHANNEL_POSITION_INVALID, FR}, false}));

TEST(ChannelPositions, MonoAndStereoHaveDefaultsOthersNone) {
  EXPECT_EQ(get(raw_audio(1).get()), Positions{MONO});
  EXPECT_EQ(get(raw_audio(2).get()), (Positions{FL, FR}));
  // No warning is expected here: having no layout for six channels is an ordinary answer, unlike
  // the malformed fields tested below.
  EXPECT_EQ(get(raw_audio(6).get()), Positions{});
}

TEST(ChannelPositions, TravelThroughCapsTextByName) {
  register_position_type();
  pmf::StructurePtr s = raw_audio(2);
  const Positions layout{FL, FR};
  pmf_audio_set_channel_positions(s.get(), layout.data());
  pmf::GCharPtr text(pmf_structure_to_string(s.get()));
  EXPECT_NE(strstr(text.get(), "front-left"), nullptr) << text.get();

  // The new structure comes from the text alone, so an equal layout shows that the names convert
  // in both directions.
  pmf::StructurePtr back(pmf_structure_from_string(text.get(), nullptr));
  ASSERT_TRUE(back);
  EXPECT_EQ(get(back.get()), layout);
}

TEST(ChannelPositions, FieldsThatDoNotFitAreRefused) {
  register_position_type();
  // Two positions for three channels.
  pmf::StructurePtr s(pmf_structure_from_string(
      "audio/x-raw-int, channels=(int)3, "
      "channel-positions=(PmfAudioChannelPosition)< front-left, front-right >",
      nullptr));
  // Parsing succeeds, as the text reader does not compare the list with the channel count; the
  // getter is what refuses it.
  ASSERT_TRUE(s);
  PMF_EXPECT_WARNING(EXPECT_EQ(get(s.get()), Positions{}));

  // A duplicate in the caps themselves.
  pmf::StructurePtr dup(pmf_structure_from_string(
      "audio/x-raw-int, channels=(int)2, "
      "channel-positions=(PmfAudioChannelPosition)< front-left, front-left >",
      nullptr));
  ASSERT_TRUE(dup);
  PMF_EXPECT_WARNING(EXPECT_EQ(get(dup.get()), Positions{}));

  // No channel count at all.
  pmf::StructurePtr bare(pmf_structure_new_empty("audio/x-raw-int"));
  // Calls the library directly because get would hide a wrong result: without a channel count it
  // builds an empty vector even from a non-null array.
  PMF_EXPECT_WARNING(EXPECT_EQ(pmf_audio_get_channel_positions(bare.get()), nullptr));
}

}  // namespace
