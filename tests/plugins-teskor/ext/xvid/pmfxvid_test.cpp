// The xvid module's shared routines: library start-up, error texts, caps to colourspace and
// back, and frame layouts at odd sizes.
#include <gtest/gtest.h>

#include <string>

#include "plugins-teskor/ext/xvid/pmfxvid.h"
#include "tests/support/pmf_test_pads.h"

namespace pmf::xvid::test {
namespace {

// Exercises the helpers that the xvid module's code shares, without encoding or decoding anything.
// Start-up must succeed when repeated, and error codes must map to fixed texts. Image layouts are
// checked through both the fill and the size routine, which have to agree. Caps are turned into
// colourspace codes and back, so that the two directions cannot drift apart.
TEST(XvidRoutines, StartsTheLibraryOnceAndNamesItsErrors) {
  EXPECT_TRUE(pmf_xvid_init());
  EXPECT_TRUE(pmf_xvid_init());
  EXPECT_STREQ(pmf_xvid_error(0), "No error");
  EXPECT_STREQ(pmf_xvid_error(-1), "Operation failed");
  EXPECT_STREQ(pmf_xvid_error(-2), "Memory allocation error");
  EXPECT_STREQ(pmf_xvid_error(-3), "File format not supported");
  EXPECT_STREQ(pmf_xvid_error(-4), "Structure version not supported");
  // The first code past the four named failures gets the fallback text.
  EXPECT_STREQ(pmf_xvid_error(-5), "Unknown error");
}

struct LayoutCase {
  // Becomes part of the gtest name, so it may hold only letters, digits and underscores.
  const char *name;
  gint csp, width, height;
  gint strides[3];
  gint plane1, plane2;  // offsets from plane 0; -1 for packed codes
  gint size;
};

class XvidLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(XvidLayout, PlanesStridesAndSize) {
  const LayoutCase &c = GetParam();
  // The test compares plane addresses and reads no pixels, so a small block serves as the base for
  // every layout.
  std::vector<guint8> memory(16);
  xvid_image_t image = {};
  EXPECT_EQ(pmf_xvid_image_fill(&image, memory.data(), c.csp, c.width, c.height), c.size);
  EXPECT_EQ(pmf_xvid_image_get_size(c.csp, c.width, c.height), c.size);
  EXPECT_EQ(image.csp, c.csp);
  // With no image there are no planes to check; the code itself must still have been stored.
  if (c.size == 0)
    return;
  EXPECT_EQ(image.plane[0], memory.data());
  EXPECT_EQ(image.stride[0], c.strides[0]);
  // Packed formats keep all their samples in plane 0, so nothing is expected of the other two.
  if (c.plane1 < 0)
    return;
  EXPECT_EQ(static_cast<guint8 *>(image.plane[1]) - memory.data(), c.plane1);
  EXPECT_EQ(static_cast<guint8 *>(image.plane[2]) - memory.data(), c.plane2);
  EXPECT_EQ(image.stride[1], c.strides[1]);
  EXPECT_EQ(image.stride[2], c.strides[2]);
}

// Strides round up to a multiple of 4: 101 BGR pixels take 303 bytes, so 304, and 10 rows make
// 3040. For yv12_322x241 luma is 324 x 242 = 78408 bytes, and each chroma plane has a stride of
// 164 (162 rounded up) over 121 rows. The packed formats keep an odd height: yuy2_5x3 is 12 x 3 =
// 36.
INSTANTIATE_TEST_SUITE_P(
    Colourspaces, XvidLayout,
    ::testing::Values(
        LayoutCase{"i420_320x240", XVID_CSP_I420, 320, 240, {320, 160, 160}, 76800, 96000, 115200},
        // Odd sizes round the strides and the height up.
        LayoutCase{"yv12_322x241",
                   XVID_CSP_YV12,
                   322,
                   241,
                   {324, 164, 164},
                   78408,
                   78408 + 164 * 121,
                   78408 + 2 * 164 * 121},
        LayoutCase{"bgr_101x10", XVID_CSP_BGR, 101, 10, {304}, -1, -1, 3040},
        LayoutCase{"yuy2_5x3", XVID_CSP_YUY2, 5, 3, {12}, -1, -1, 36},
        LayoutCase{"argb_7x2", XVID_CSP_ARGB, 7, 2, {28}, -1, -1, 56},
        LayoutCase{"rgb565_3x4", XVID_CSP_RGB565, 3, 4, {8}, -1, -1, 32},
        LayoutCase{"no_image", XVID_CSP_NULL, 320, 240, {0}, -1, -1, 0}),
    [](const auto &param_info) { return std::string(param_info.param.name); });

TEST(XvidRoutines, CapsAndColourspacesMapBothWays) {
  // -1 marks caps with no matching code. The two 32-bit RGB rows that map differ in red_mask
  // alone: read as a big-endian word, 0x0000ff00 is the third byte, as in B G R A, and 0xff000000
  // the first, as in R G B A.
  struct Case {
    const char *caps;
    gint csp;
  } cases[] = {
      {"video/x-raw-yuv, format = (fourcc) I420", XVID_CSP_I420},
      {"video/x-raw-yuv, format = (fourcc) YV12", XVID_CSP_YV12},
      {"video/x-raw-yuv, format = (fourcc) UYVY", XVID_CSP_UYVY},
      {"video/x-raw-yuv, format = (fourcc) AYUV", -1},
      {"video/x-raw-rgb, depth = (int) 16, bpp = (int) 16", XVID_CSP_RGB565},
      {"video/x-raw-rgb, depth = (int) 15, bpp = (int) 16", XVID_CSP_RGB555},
      {"video/x-raw-rgb, depth = (int) 24, bpp = (int) 24", XVID_CSP_BGR},
      {"video/x-raw-rgb, depth = (int) 24, bpp = (int) 32, red_mask = (int) 0x0000ff00",
       XVID_CSP_BGRA},
      {"video/x-raw-rgb, depth = (int) 24, bpp = (int) 32, red_mask = (int) 0xff000000",
       XVID_CSP_RGBA},
      {"video/x-raw-rgb, depth = (int) 32, bpp = (int) 32", -1},
  };
  for (const Case &c : cases) {
    pmf::CapsRef caps = pmf::test::caps(c.caps);
    EXPECT_EQ(pmf_xvid_structure_to_csp(pmf_caps_get_structure(caps.get(), 0)), c.csp) << c.caps;
    // There is no code to build caps from, so the way back is skipped.
    if (c.csp < 0)
      continue;
    // The caps made for a code map back to it.
    pmf::CapsRef made(pmf::kAdopt, pmf_xvid_csp_to_caps(c.csp, 64, 48));
    ASSERT_EQ(pmf_caps_get_size(made.get()), 1u);
    EXPECT_EQ(pmf_xvid_structure_to_csp(pmf_caps_get_structure(made.get(), 0)), c.csp) << c.caps;
  }
  // The round trip would miss a mistake made alike in both directions, so one result is compared
  // in full. The masks are five bits each, 31 << 10 = 31744, 31 << 5 = 992 and 31, which leaves
  // the top bit of 16 unused and gives depth 15.
  pmf::CapsRef rgb555(pmf::kAdopt, pmf_xvid_csp_to_caps(XVID_CSP_RGB555, 64, 48));
  pmf::CapsRef expected = pmf::test::caps(
      "video/x-raw-rgb, width = (int) 64, height = (int) 48, depth = (int) 15, bpp = (int) 16, "
      "endianness = (int) 1234, red_mask = (int) 31744, green_mask = (int) 992, "
      "blue_mask = (int) 31");
  EXPECT_TRUE(pmf_caps_is_equal(rgb555.get(), expected.get()));
  // A code without caps yields an empty caps object, which the caller still owns and releases.
  pmf::CapsRef unknown(pmf::kAdopt, pmf_xvid_csp_to_caps(XVID_CSP_NULL, 64, 48));
  EXPECT_TRUE(pmf_caps_is_empty(unknown.get()));
}

}  // namespace
}  // namespace pmf::xvid::test
