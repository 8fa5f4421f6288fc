// AAC profile and level from audio-specific configurations, and the caps they go into.
#include <gtest/gtest.h>
#include <pmf/pbutils/codec-utils.h>

namespace {

TEST(CodecUtilsAac, ProfileAndLevelFromTheConfiguration) {
  struct Case {
    const char *name;
    // As an example, 0x12 0x10 is 00010 0100 0010 000 in bits: object type 2, rate index 4,
    // channel configuration 2. Shorter entries are padded with zeros, so len says how many bytes
    // count.
    guint8 config[5];
    guint len;
    // Null means that the function must return null, since EXPECT_STREQ matches null only with
    // null.
    const char *profile, *level;
  } cases[] = {
      // object type (5 bits), rate index (4), channel configuration (4)
      {"lc 44100 stereo", {0x12, 0x10}, 2, "lc", "2"},
      {"main 22050 mono", {0x0b, 0x88}, 2, "main", "1"},
      {"ltp 48000 stereo", {0x21, 0x90}, 2, "ltp", "2"},
      {"ssr 48000 5.1", {0x19, 0xb0}, 2, "ssr", "4"},
      {"lc 96000 stereo", {0x10, 0x10}, 2, "lc", "5"},
      {"lc explicit 44100", {0x17, 0x80, 0x56, 0x22, 0x10}, 5, "lc", "2"},
      {"lc 48000 eight channels", {0x11, 0xb8}, 2, "lc", nullptr},
      {"he-aac", {0x2a, 0x10}, 2, nullptr, "2"},
      {"reserved rate index", {0x16, 0x90}, 2, nullptr, nullptr},
      {"no channel configuration", {0x12, 0x00}, 2, nullptr, nullptr},
      {"cut short", {0x12}, 1, nullptr, nullptr},
  };
  for (const Case &c : cases) {
    EXPECT_STREQ(pmf_codec_utils_aac_get_profile(c.config, c.len), c.profile) << c.name;
    EXPECT_STREQ(pmf_codec_utils_aac_get_level(c.config, c.len), c.level) << c.name;
    // New caps for each case, because the call below writes into them.
    PmfCaps *caps = pmf_caps_new_simple("audio/mpeg", "mpegversion", G_TYPE_INT, 4, NULL);
    // Both values are needed. The "he-aac" row has level 2 but no profile, so the call returns
    // false and no profile is written.
    const bool set = c.profile && c.level;
    EXPECT_EQ(pmf_codec_utils_aac_caps_set_level_and_profile(caps, c.config, c.len), set) << c.name;
    const PmfStructure *s = pmf_caps_get_structure(caps, 0);
    if (set) {
      EXPECT_STREQ(pmf_structure_get_string(s, "profile"), c.profile) << c.name;
      EXPECT_STREQ(pmf_structure_get_string(s, "level"), c.level) << c.name;
    } else {
      EXPECT_FALSE(pmf_structure_has_field(s, "profile")) << c.name;
    }
    pmf_caps_unref(caps);
  }
}

}  // namespace
