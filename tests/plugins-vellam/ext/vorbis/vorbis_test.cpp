// The vorbis module: its record, factories and debug categories, the MusicBrainz tags it
// registers, and the decoder's sample copy routines.
#include <gtest/gtest.h>

#include <vector>

#include "plugins-vellam/ext/vorbis/vorbisdeclib.h"
#include "tests/support/pmf_test_factories.h"

namespace pmf::vorbis::test {
namespace {

// Checks the vorbis module from outside, by its record, factories, debug categories and one
// MusicBrainz tag, and its sample copy routines by calling them directly. The copy routines turn
// one plane per channel into interleaved output, and get_copy_sample_func picks the routine by
// channel count and sample width.
TEST(VorbisModule, RegistersItsElementsCategoriesAndTags) {
  pmf::test::expect_module({"vorbis", "Vorbis plugin library", "0.10.35.1", "pmf-plugins-vellam",
                            "Plumora Vellam", "2012-01-13T19:02Z"});
  pmf::test::expect_factory_order("vorbis", {"vorbisenc", "vorbisdec", "vorbisparse", "vorbistag"});
  pmf::test::expect_factory_details("vorbistag", 0, "vorbis", "VorbisTag", "Formatter/Metadata",
                                    "Retags vorbis streams");
  pmf::test::expect_factory("vorbisenc", 256, "vorbis");
  pmf::test::expect_factory("vorbisdec", 256, "vorbis");
  pmf::test::expect_factory("vorbisparse", 0, "vorbis");
  // Loaded explicitly before the lookups below, so that they don't depend on an earlier check
  // having loaded it.
  pmf_plugin_load_by_name("vorbis");
  const struct {
    const char *name, *description;
  } categories[] = {{"vorbisenc", "vorbis encoding element"},
                    {"vorbisdec", "vorbis decoding element"},
                    {"vorbisparse", "vorbis parsing element"},
                    {"vorbistag", "vorbis tagging element"}};
  for (const auto &c : categories) {
    PmfDebugCategory *category = _pmf_debug_get_category(c.name);
    ASSERT_NE(category, nullptr) << c.name;
    EXPECT_STREQ(pmf_debug_category_get_description(category), c.description);
  }
  EXPECT_TRUE(pmf_tag_exists("musicbrainz-trmid"));
}

TEST(VorbisCopySamples, InterleavesThePlanesChannelByChannel) {
  // Units, tens and hundreds tell the channels apart, so a misplaced sample shows at once where it
  // came from.
  std::vector<std::vector<float>> data = {{1, 2, 3, 4}, {10, 20, 30, 40}, {100, 200, 300, 400}};
  float *planes[] = {data[0].data(), data[1].data(), data[2].data()};
  const struct {
    gint channels;
    CopySampleFunc func;
    std::vector<float> out;
  } rows[] = {
      {1, copy_samples_m, {1, 2, 3, 4}},
      {2, copy_samples_s, {1, 10, 2, 20, 3, 30, 4, 40}},
      {3, copy_samples, {1, 10, 100, 2, 20, 200, 3, 30, 300, 4, 40, 400}},
  };
  for (const auto &row : rows) {
    EXPECT_EQ(get_copy_sample_func(row.channels, 4), row.func) << row.channels;
    // Filled with -1, a value no plane holds, so that a sample left unwritten fails the
    // comparison.
    std::vector<float> out(row.out.size(), -1);
    get_copy_sample_func(row.channels, 4)(out.data(), planes, 4, row.channels);
    EXPECT_EQ(out, row.out) << row.channels;
  }
  // The general routine serves three channels and six alike; a sample width of 2 bytes has no
  // routine, even for stereo.
  EXPECT_EQ(get_copy_sample_func(6, 4), copy_samples);
  EXPECT_EQ(get_copy_sample_func(2, 2), nullptr);
}

}  // namespace
}  // namespace pmf::vorbis::test
