// The MPEG-4 Part 2 configuration parser over hand-built headers: with and without a visual
// object sequence, user data, every pixel aspect ratio form, the width of the fixed time
// increment, and the refusals.
#include "plugins-teskor/pmf/mpeg4videoparse/mpeg4parse.h"

#include <gtest/gtest.h>

#include "tests/plugins-teskor/pmf/mpeg4videoparse/mpeg4_bits.h"

namespace pmf::mpeg4videoparse::test {
namespace {

// The caller supplies params, so a test can preset fields and see whether a refused or accepted
// parse changes them.
bool parse(const Bytes &data, MPEG4Params *params) {
  return pmf_mpeg4_params_parse_config(params, data.data(), guint(data.size()));
}

TEST(Mpeg4Config, VideoObjectLayerAloneIsAccepted) {
  MPEG4Params params{};
  ASSERT_TRUE(parse(video_object_layer({}), &params));
  // This data has no sequence header to take a profile from.
  EXPECT_EQ(params.profile, 0);
  EXPECT_EQ(params.width, 320);
  EXPECT_EQ(params.height, 240);
  EXPECT_EQ(params.aspect_ratio_width, 1);
  EXPECT_EQ(params.aspect_ratio_height, 1);
  EXPECT_EQ(params.time_increment_resolution, 30000);
  EXPECT_EQ(params.fixed_time_increment, 1001);
}

TEST(Mpeg4Config, SequenceHeaderGivesTheProfileAndUserDataIsSkipped) {
  VolFields vol;
  // The control block puts 2 + 1 + 1 + 79 = 83 more bits ahead of the shape. The sizes come out
  // right only if the parser steps over exactly those.
  vol.width = 176, vol.height = 144, vol.vol_control = true, vol.vbv = true;
  for (int user_blocks : {0, 1, 3}) {
    for (bool signal_type : {false, true}) {
      MPEG4Params params{};
      ASSERT_TRUE(parse(visual_object_sequence(0xF5, vol, user_blocks, signal_type), &params))
          << user_blocks << " " << signal_type;
      EXPECT_EQ(params.profile, 0xF5);
      EXPECT_EQ(params.width, 176);
      EXPECT_EQ(params.height, 144);
    }
  }
}

TEST(Mpeg4Config, PixelAspectRatioForms) {
  struct Case {
    guint info, par_w, par_h;
    bool accepted;
    gint w, h;
  };
  // Codes 1 to 5 stand for fixed ratios, 7 and 14 are accepted but reported as -1 by -1, and 15
  // takes the ratio from two bytes in the header. Code 0 is refused, which leaves the zeros params
  // started with.
  const Case cases[] = {
      {1, 0, 0, true, 1, 1},    {2, 0, 0, true, 12, 11},    {3, 0, 0, true, 10, 11},
      {4, 0, 0, true, 16, 11},  {5, 0, 0, true, 40, 33},    {7, 0, 0, true, -1, -1},
      {14, 0, 0, true, -1, -1}, {15, 64, 45, true, 64, 45}, {0, 0, 0, false, 0, 0}};
  for (const Case &c : cases) {
    VolFields vol;
    vol.aspect_ratio_info = c.info, vol.par_w = c.par_w, vol.par_h = c.par_h;
    MPEG4Params params{};
    EXPECT_EQ(bool(parse(video_object_layer(vol), &params)), c.accepted) << c.info;
    EXPECT_EQ(params.aspect_ratio_width, c.w) << c.info;
    EXPECT_EQ(params.aspect_ratio_height, c.h) << c.info;
  }
}

TEST(Mpeg4Config, FixedIncrementTakesTheBitsTheResolutionNeeds) {
  struct Case {
    guint resolution, increment, bits;
  };
  // The width is what resolution - 1 needs, and at least one bit: 25 needs 5 bits for 24, 16 needs
  // only 4 for 15, and 1 still takes 1.
  const Case cases[] = {{30000, 1001, 15}, {25, 1, 5}, {16, 3, 4},
                        {1, 1, 1},         {2, 1, 1},  {65535, 1000, 16}};
  for (const Case &c : cases) {
    VolFields vol;
    vol.resolution = c.resolution, vol.increment = c.increment, vol.increment_bits = c.bits;
    MPEG4Params params{};
    ASSERT_TRUE(parse(video_object_layer(vol), &params)) << c.resolution;
    EXPECT_EQ(params.time_increment_resolution, gint(c.resolution));
    EXPECT_EQ(params.fixed_time_increment, gint(c.increment));
    EXPECT_EQ(params.width, 320) << c.resolution;
    // One bit too many throws the markers and sizes off.
    vol.increment_bits = c.bits + 1;
    MPEG4Params misread{};
    // The parser may refuse the shifted header or misread it. For 25, the increment goes out as
    // 000001: a five-bit read takes the zeros, the 1 passes as the marker, and the width would
    // read as 4096 + 160 = 4256.
    if (parse(video_object_layer(vol), &misread)) {
      EXPECT_NE(misread.width, 320) << c.resolution;
    }
  }
  VolFields variable;
  variable.fixed_rate = false;
  MPEG4Params params{};
  ASSERT_TRUE(parse(video_object_layer(variable), &params));
  EXPECT_EQ(params.fixed_time_increment, 0);
}

TEST(Mpeg4Config, RefusesShapesMarkersAndShortData) {
  MPEG4Params params{};
  // 7 matches no header built here, so a write by any of the refusals below would show.
  params.width = 7;
  for (guint shape : {1u, 2u, 3u}) {
    VolFields vol;
    vol.shape = shape;
    EXPECT_FALSE(parse(video_object_layer(vol), &params)) << shape;
  }
  // Marker 0 precedes the resolution, 1 follows it, 2 precedes the width, 3 separates width and
  // height, and 4 follows the height.
  for (int marker = 0; marker < 5; ++marker) {
    VolFields vol;
    vol.broken_marker = marker;
    EXPECT_FALSE(parse(video_object_layer(vol), &params)) << marker;
  }
  // Nothing of a refused configuration is kept.
  EXPECT_EQ(params.width, 7);

  const Bytes whole = visual_object_sequence(3, {}, 1);
  // The longest cut tried drops two bytes and so loses the end of the height and its marker. The
  // very last byte holds just obmc_disable and stuffing, and the cut that drops it alone is not
  // tried.
  for (std::size_t size = 0; size < whole.size() - 1; ++size) {
    MPEG4Params cut{};
    EXPECT_FALSE(parse(Bytes(whole.begin(), whole.begin() + size), &cut)) << size;
  }

  // A visual object that is not video, a layer start code out of range.
  Bytes not_video = visual_object_sequence(3, {});
  // Bytes 0 to 4 are the sequence header and 5 to 8 the next start code, so byte 9 opens the
  // visual object. 0x2F is 0 0101 111 in bits.
  not_video[9] = 0x2F;  // no identifier fields, visual_object_type 5
  EXPECT_FALSE(parse(not_video, &params));
  Bytes bad_layer = video_object_layer({});
  // Byte 7 ends the layer's start code, which is 0x20 as built.
  bad_layer[7] = 0x30;
  EXPECT_FALSE(parse(bad_layer, &params));
}

TEST(Mpeg4Config, ZeroProfileIsKeptWithAWarning) {
  MPEG4Params params{};
  // The preset 9 shows that the zero is really written and not just left over.
  params.profile = 9;
  ASSERT_TRUE(parse(visual_object_sequence(0, {}), &params));
  EXPECT_EQ(params.profile, 0);
}

}  // namespace
}  // namespace pmf::mpeg4videoparse::test
