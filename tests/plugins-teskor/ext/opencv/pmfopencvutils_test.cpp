// The opencv module's caps helpers: raw-video caps read as image parameters, and the caps of
// image types.

#include "plugins-teskor/ext/opencv/pmfopencvutils.h"

#include "tests/support/pmf_case_name.h"

#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

#include <gtest/gtest.h>

namespace pmf::opencv::test {
namespace {

// Checks two helpers against each other: one reads raw-video caps into width, height, depth and
// channels, the other lists the caps an image type can have. A table of caps strings drives the
// parser through its accepted formats and its refusals, with the exact error text for each
// refusal. The second test builds the caps of each image type, then feeds every entry back through
// the parser, so the two helpers must agree on what is readable.
struct ParseCase {
  const char *name;
  const char *caps;
  const char *error;  // nullptr: read as the values below
  int depth, channels;
};

class OpencvCapsParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(OpencvCapsParseTest, ReadsImageParameters) {
  const ParseCase &c = GetParam();
  // The adopting reference takes over the caps made from the string, so the early return for
  // refused caps needs no cleanup of them.
  CapsRef caps(kAdopt, pmf_caps_from_string(c.caps));
  ASSERT_TRUE(caps);
  // Starting at -1 makes an output that was left unset fail the comparisons below.
  int width = -1, height = -1, depth = -1, channels = -1;
  GError *error = nullptr;
  const gboolean ok = pmf_opencv_parse_iplimage_params_from_caps(caps.get(), &width, &height,
                                                                 &depth, &channels, &error);
  // A refusal must come with a filled error, which is checked before its fields are read and is
  // freed by the caller.
  if (c.error) {
    ASSERT_FALSE(ok);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->domain, PMF_CORE_ERROR);
    EXPECT_EQ(error->code, PMF_CORE_ERROR_NEGOTIATION);
    EXPECT_STREQ(error->message, c.error);
    g_error_free(error);
    return;
  }
  ASSERT_TRUE(ok) << error->message;
  EXPECT_EQ(width, 64);
  EXPECT_EQ(height, 48);
  EXPECT_EQ(depth, c.depth);
  EXPECT_EQ(channels, c.channels);
}

// Depth in caps counts a whole pixel, while the parser gives bits per channel: 48 over three RGB
// channels reads as 16. Refused cases leave out the last two values, which are then zero and not
// looked at. Rgb32 has equal depth and bpp, so it passes that check and fails later, as 32 bits by
// 3 channels.
INSTANTIATE_TEST_SUITE_P(
    Caps, OpencvCapsParseTest,
    ::testing::Values(
        ParseCase{"Rgb24", "video/x-raw-rgb,bpp=24,depth=24,width=64,height=48", nullptr, 8, 3},
        ParseCase{"Gray8", "video/x-raw-gray,bpp=8,depth=8,width=64,height=48", nullptr, 8, 1},
        ParseCase{"Gray16Little",
                  "video/x-raw-gray,bpp=16,depth=16,endianness=1234,width=64,height=48", nullptr,
                  16, 1},
        ParseCase{"Gray16Big",
                  "video/x-raw-gray,bpp=16,depth=16,endianness=4321,width=64,height=48", nullptr,
                  16, 1},
        ParseCase{"Rgb48", "video/x-raw-rgb,bpp=48,depth=48,width=64,height=48", nullptr, 16, 3},
        ParseCase{"Rgb32Depth24", "video/x-raw-rgb,bpp=32,depth=24,width=64,height=48",
                  "Depth and bpp should be equal"},
        ParseCase{"Rgb32", "video/x-raw-rgb,bpp=32,depth=32,width=64,height=48",
                  "Unsupported depth/channels 32/3"},
        ParseCase{"NoDepth", "video/x-raw-rgb,bpp=24,width=64,height=48", "No depth/bpp in caps"},
        ParseCase{"Yuv", "video/x-raw-yuv,bpp=8,depth=8,width=64,height=48",
                  "Unsupported caps video/x-raw-yuv"},
        ParseCase{"NoHeight", "video/x-raw-gray,bpp=8,depth=8,width=64",
                  "No width/height in caps"}),
    pmf::test::CaseName());

TEST(OpencvCapsFromImageType, ListsTheFormatsOfEachType) {
  const struct {
    int type;
    guint structures;
    const char *first;
  } cases[] = {
      {PMF_OPENCV_IMAGE_8U_C1, 1, "video/x-raw-gray, bpp=(int)8, depth=(int)8"},
      {PMF_OPENCV_IMAGE_16U_C1, 2, "video/x-raw-gray, bpp=(int)16, depth=(int)16"},
      {PMF_OPENCV_IMAGE_8U_C3, 2, "video/x-raw-rgb, bpp=(int)24, depth=(int)24"},
      {PMF_OPENCV_IMAGE_8U_C4, 8, "video/x-raw-rgb, bpp=(int)32, depth=(int)24"},
      {5, 0, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.type);
    CapsRef caps(kAdopt, pmf_opencv_caps_from_cv_image_type(c.type));
    // The count is asserted first, because entry 0 and the loop below index up to it. Type 5
    // stands for an unknown type and must give caps with no entries.
    ASSERT_EQ(pmf_caps_get_size(caps.get()), c.structures);
    if (!c.first)
      continue;
    GCharPtr text(pmf_structure_to_string(pmf_caps_get_structure(caps.get(), 0)));
    // Searching backwards from position 0 can match at the start alone, so this is a prefix test;
    // fields after the depth may be anything.
    EXPECT_EQ(std::string(text.get()).rfind(c.first, 0), 0u) << text.get();
    // Every entry reads back: the 8-bit types as themselves, the 32-bit RGB ones not at all.
    for (guint i = 0; i < c.structures; i++) {
      int width, height, depth, channels;
      GError *error = nullptr;
      CapsRef one(kAdopt, pmf_caps_new_full(
                              pmf_structure_copy(pmf_caps_get_structure(caps.get(), i)), nullptr));
      // The parser refuses caps without a size, so one is set on the copy, leaving the list being
      // walked as it was.
      pmf_structure_set(pmf_caps_get_structure(one.get(), 0), "width", G_TYPE_INT, 8, "height",
                        G_TYPE_INT, 8, nullptr);
      const gboolean ok = pmf_opencv_parse_iplimage_params_from_caps(one.get(), &width, &height,
                                                                     &depth, &channels, &error);
      // The four-channel type lists bpp 32 with depth 24, which the parser refuses because the two
      // differ.
      EXPECT_EQ(ok, c.type != PMF_OPENCV_IMAGE_8U_C4);
      if (error)
        g_error_free(error);
    }
  }
  // The masks of the two 24-bit entries: RGB, then BGR.
  CapsRef rgb(kAdopt, pmf_opencv_caps_from_cv_image_type(PMF_OPENCV_IMAGE_8U_C3));
  // Zero differs from the expected mask, so a missing field fails the check too.
  int red = 0;
  pmf_structure_get_int(pmf_caps_get_structure(rgb.get(), 1), "red_mask", &red);
  EXPECT_EQ(red, 0x000000FF);
}

}  // namespace
}  // namespace pmf::opencv::test
