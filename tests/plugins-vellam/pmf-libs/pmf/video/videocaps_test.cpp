// Raw-video caps: every format through caps and back, the template caps of each format, the
// optional fields, and caps that describe no frame.

#include "tests/support/pmf_case_name.h"
#include "tests/support/pmf_test_log.h"

#include <pmf/cxx/ref.h>
#include <pmf/video/video.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using pmf::CapsRef;
using pmf::kAdopt;

// Builds raw-video caps from formats, reads them back, and compares them with template caps
// written as text. One table drives the tests that hold for every listed format; the rest give
// single caps strings to the parsers and check what is read, what is defaulted and what is
// refused. Caps are held in CapsRef, which adopts the reference a constructor function returns.
// This helper turns text into such a reference and records a failure when the text gives no caps,
// so that a refusal seen later comes from the parser under test and not from a mistyped string.
CapsRef caps_from(const char *text) {
  CapsRef caps(kAdopt, pmf_caps_from_string(text));
  EXPECT_TRUE(caps) << text;
  return caps;
}

// Returns a copy of the characters, so the result stays valid after the local holder of the GLib
// string is gone.
std::string text_of(const PmfCaps *caps) {
  pmf::GCharPtr text(pmf_caps_to_string(caps));
  return text.get();
}

// One format with the caps text that should describe it, which caps_from parses anew in each test
// that needs it.
struct FormatCaps {
  const char *name;
  PmfVideoFormat format;
  const char *template_caps;
};

// A row added here runs through all four parameterized tests. The code inside the caps is not
// always the format's name: AYUV64 is written as AY64. The RGB and gray formats carry no code and
// are told apart by depth, masks or byte order, so each has a macro of its own or takes the byte
// order as its argument.
const FormatCaps kFormatCaps[] = {
    {"I420", PMF_VIDEO_FORMAT_I420, PMF_VIDEO_CAPS_YUV("I420")},
    {"YV12", PMF_VIDEO_FORMAT_YV12, PMF_VIDEO_CAPS_YUV("YV12")},
    {"YUY2", PMF_VIDEO_FORMAT_YUY2, PMF_VIDEO_CAPS_YUV("YUY2")},
    {"UYVY", PMF_VIDEO_FORMAT_UYVY, PMF_VIDEO_CAPS_YUV("UYVY")},
    {"AYUV", PMF_VIDEO_FORMAT_AYUV, PMF_VIDEO_CAPS_YUV("AYUV")},
    {"RGBx", PMF_VIDEO_FORMAT_RGBx, PMF_VIDEO_CAPS_RGBx},
    {"BGRx", PMF_VIDEO_FORMAT_BGRx, PMF_VIDEO_CAPS_BGRx},
    {"xRGB", PMF_VIDEO_FORMAT_xRGB, PMF_VIDEO_CAPS_xRGB},
    {"xBGR", PMF_VIDEO_FORMAT_xBGR, PMF_VIDEO_CAPS_xBGR},
    {"RGBA", PMF_VIDEO_FORMAT_RGBA, PMF_VIDEO_CAPS_RGBA},
    {"BGRA", PMF_VIDEO_FORMAT_BGRA, PMF_VIDEO_CAPS_BGRA},
    {"ARGB", PMF_VIDEO_FORMAT_ARGB, PMF_VIDEO_CAPS_ARGB},
    {"ABGR", PMF_VIDEO_FORMAT_ABGR, PMF_VIDEO_CAPS_ABGR},
    {"RGB", PMF_VIDEO_FORMAT_RGB, PMF_VIDEO_CAPS_RGB},
    {"BGR", PMF_VIDEO_FORMAT_BGR, PMF_VIDEO_CAPS_BGR},
    {"Y41B", PMF_VIDEO_FORMAT_Y41B, PMF_VIDEO_CAPS_YUV("Y41B")},
    {"Y42B", PMF_VIDEO_FORMAT_Y42B, PMF_VIDEO_CAPS_YUV("Y42B")},
    {"YVYU", PMF_VIDEO_FORMAT_YVYU, PMF_VIDEO_CAPS_YUV("YVYU")},
    {"Y444", PMF_VIDEO_FORMAT_Y444, PMF_VIDEO_CAPS_YUV("Y444")},
    {"v210", PMF_VIDEO_FORMAT_v210, PMF_VIDEO_CAPS_YUV("v210")},
    {"v216", PMF_VIDEO_FORMAT_v216, PMF_VIDEO_CAPS_YUV("v216")},
    {"NV12", PMF_VIDEO_FORMAT_NV12, PMF_VIDEO_CAPS_YUV("NV12")},
    {"NV21", PMF_VIDEO_FORMAT_NV21, PMF_VIDEO_CAPS_YUV("NV21")},
    {"GRAY8", PMF_VIDEO_FORMAT_GRAY8, PMF_VIDEO_CAPS_GRAY8},
    {"GRAY16_BE", PMF_VIDEO_FORMAT_GRAY16_BE, PMF_VIDEO_CAPS_GRAY16("BIG_ENDIAN")},
    {"GRAY16_LE", PMF_VIDEO_FORMAT_GRAY16_LE, PMF_VIDEO_CAPS_GRAY16("LITTLE_ENDIAN")},
    {"v308", PMF_VIDEO_FORMAT_v308, PMF_VIDEO_CAPS_YUV("v308")},
    {"Y800", PMF_VIDEO_FORMAT_Y800, PMF_VIDEO_CAPS_YUV("Y800")},
    {"Y16", PMF_VIDEO_FORMAT_Y16, PMF_VIDEO_CAPS_YUV("Y16")},
    {"RGB16", PMF_VIDEO_FORMAT_RGB16, PMF_VIDEO_CAPS_RGB_16},
    {"BGR16", PMF_VIDEO_FORMAT_BGR16, PMF_VIDEO_CAPS_BGR_16},
    {"RGB15", PMF_VIDEO_FORMAT_RGB15, PMF_VIDEO_CAPS_RGB_15},
    {"BGR15", PMF_VIDEO_FORMAT_BGR15, PMF_VIDEO_CAPS_BGR_15},
    {"UYVP", PMF_VIDEO_FORMAT_UYVP, PMF_VIDEO_CAPS_YUV("UYVP")},
    {"A420", PMF_VIDEO_FORMAT_A420, PMF_VIDEO_CAPS_YUV("A420")},
    {"RGB8_PALETTED", PMF_VIDEO_FORMAT_RGB8_PALETTED, PMF_VIDEO_CAPS_RGB8_PALETTED},
    {"YUV9", PMF_VIDEO_FORMAT_YUV9, PMF_VIDEO_CAPS_YUV("YUV9")},
    {"YVU9", PMF_VIDEO_FORMAT_YVU9, PMF_VIDEO_CAPS_YUV("YVU9")},
    {"IYU1", PMF_VIDEO_FORMAT_IYU1, PMF_VIDEO_CAPS_YUV("IYU1")},
    {"ARGB64", PMF_VIDEO_FORMAT_ARGB64, PMF_VIDEO_CAPS_ARGB_64},
    {"AYUV64", PMF_VIDEO_FORMAT_AYUV64, PMF_VIDEO_CAPS_YUV("AY64")},
    {"r210", PMF_VIDEO_FORMAT_r210, PMF_VIDEO_CAPS_r210},
};

class FormatCapsTest : public testing::TestWithParam<FormatCaps> {};

TEST_P(FormatCapsTest, RoundTripsThroughCaps) {
  const FormatCaps &fc = GetParam();
  // Every number differs from its neighbours, so a swapped width and height, or a swapped
  // numerator and denominator, would show in the values read back.
  CapsRef caps(kAdopt, pmf_video_format_new_caps(fc.format, 7, 5, 30000, 1001, 16, 15));
  ASSERT_TRUE(caps);
  EXPECT_TRUE(pmf_caps_is_fixed(caps.get())) << text_of(caps.get());

  // Starts as a value no row of the table holds, so a parser that succeeds without writing the
  // format is noticed.
  PmfVideoFormat format = PMF_VIDEO_FORMAT_UNKNOWN;
  int width = 0;
  int height = 0;
  ASSERT_TRUE(pmf_video_format_parse_caps(caps.get(), &format, &width, &height))
      << text_of(caps.get());
  EXPECT_EQ(format, fc.format);
  EXPECT_EQ(width, 7);
  EXPECT_EQ(height, 5);
  int n = 0;
  int d = 0;
  ASSERT_TRUE(pmf_video_parse_caps_framerate(caps.get(), &n, &d));
  EXPECT_EQ(n, 30000);
  EXPECT_EQ(d, 1001);
  // The same two variables are used again, and 16/15 differs from the frame rate in both parts, so
  // values left over from the previous call cannot pass.
  ASSERT_TRUE(pmf_video_parse_caps_pixel_aspect_ratio(caps.get(), &n, &d));
  EXPECT_EQ(n, 16);
  EXPECT_EQ(d, 15);

  // Through the text form too, as caps travel in templates and launch lines.
  CapsRef reparsed = caps_from(text_of(caps.get()).c_str());
  // The variable still holds the right answer from the first parse and would hide a second parse
  // that wrote nothing.
  format = PMF_VIDEO_FORMAT_UNKNOWN;
  ASSERT_TRUE(pmf_video_format_parse_caps(reparsed.get(), &format, nullptr, nullptr));
  EXPECT_EQ(format, fc.format);
}

TEST_P(FormatCapsTest, TemplateCapsHoldTheFormatsCaps) {
  const FormatCaps &fc = GetParam();
  CapsRef templ = caps_from(fc.template_caps);
  // The template has to leave size, frame rate and pixel shape open, so this test takes ordinary
  // values unlike the odd ones of the round trip.
  CapsRef caps(kAdopt, pmf_video_format_new_caps(fc.format, 320, 240, 25, 1, 1, 1));
  EXPECT_TRUE(pmf_caps_is_subset(caps.get(), templ.get()))
      << text_of(caps.get()) << " not in " << text_of(templ.get());
}

// Template caps built from the format table equal the format's hand-written template.
TEST_P(FormatCapsTest, TemplateCapsFromTheTable) {
  const FormatCaps &fc = GetParam();
  // The function takes an array and a count; the address of a single format with a count of 1
  // serves as an array of one.
  CapsRef built(kAdopt, pmf_video_format_new_template_caps(&fc.format, 1));
  CapsRef templ = caps_from(fc.template_caps);
  EXPECT_TRUE(pmf_caps_is_equal(built.get(), templ.get()))
      << text_of(built.get()) << " vs " << text_of(templ.get());
}

TEST_P(FormatCapsTest, InterlacedCapsSayIt) {
  const FormatCaps &fc = GetParam();
  // In C++ GLib's TRUE is a bool expression and FALSE an int, so both are converted to give the
  // braced list a single element type.
  for (gboolean interlaced : {gboolean(TRUE), gboolean(FALSE)}) {
    CapsRef caps(kAdopt,
                 pmf_video_format_new_caps_interlaced(fc.format, 16, 16, 25, 1, 1, 1, interlaced));
    // Starts as the opposite of the expected answer, so the check passes only if the parser writes
    // the value.
    gboolean read = !interlaced;
    ASSERT_TRUE(pmf_video_format_parse_caps_interlaced(caps.get(), &read));
    EXPECT_EQ(read, interlaced);
    PmfVideoFormat format = PMF_VIDEO_FORMAT_UNKNOWN;
    // The interlaced field must not get in the way of recognising the format.
    EXPECT_TRUE(pmf_video_format_parse_caps(caps.get(), &format, nullptr, nullptr));
    EXPECT_EQ(format, fc.format);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatCapsTest, testing::ValuesIn(kFormatCaps),
                         pmf::test::CaseName());

// A list of formats gives their caps in order, and only theirs.
TEST(VideoCapsTest, TemplateCapsOfAList) {
  // The order is the reverse of the one in kFormatCaps, so structures sorted by format instead of
  // by the caller's list would fail the name checks below.
  const PmfVideoFormat formats[] = {PMF_VIDEO_FORMAT_RGBx, PMF_VIDEO_FORMAT_I420};
  CapsRef built(kAdopt, pmf_video_format_new_template_caps(formats, 2));
  ASSERT_EQ(pmf_caps_get_size(built.get()), 2u);
  EXPECT_STREQ(pmf_structure_get_name(pmf_caps_get_structure(built.get(), 0)), "video/x-raw-rgb");
  EXPECT_STREQ(pmf_structure_get_name(pmf_caps_get_structure(built.get(), 1)), "video/x-raw-yuv");
  // YV12 has the same structure name as I420 and differs only in its code, so the intersection has
  // to fail on the format field itself.
  CapsRef yv12(kAdopt, pmf_video_format_new_caps(PMF_VIDEO_FORMAT_YV12, 8, 8, 25, 1, 1, 1));
  EXPECT_FALSE(pmf_caps_can_intersect(yv12.get(), built.get()));
  // A pixel aspect ratio of 3/2 must still fit, because the built template does not tie caps to
  // square pixels.
  CapsRef i420(kAdopt, pmf_video_format_new_caps(PMF_VIDEO_FORMAT_I420, 8, 8, 25, 1, 3, 2));
  EXPECT_TRUE(pmf_caps_is_subset(i420.get(), built.get()));
  // No formats at all is a valid request, even with a null array, and gives caps that are empty
  // rather than a null pointer.
  CapsRef none(kAdopt, pmf_video_format_new_template_caps(nullptr, 0));
  EXPECT_TRUE(pmf_caps_is_empty(none.get()));
}

// Several codes may name one format, as "Y8" padded with spaces and "GREY" both give Y800, so
// going from code to format and back need not return the same code. Zero stands for "no code":
// BGRA and the unknown format both give 0, and 0 is read as the unknown format, never as an RGB
// one.
TEST(VideoCapsTest, FourccCodes) {
  EXPECT_EQ(pmf_video_format_from_fourcc(PMF_MAKE_FOURCC('I', '4', '2', '0')),
            PMF_VIDEO_FORMAT_I420);
  EXPECT_EQ(pmf_video_format_from_fourcc(PMF_MAKE_FOURCC('A', 'Y', '6', '4')),
            PMF_VIDEO_FORMAT_AYUV64);
  EXPECT_EQ(pmf_video_format_from_fourcc(PMF_MAKE_FOURCC('Y', '8', ' ', ' ')),
            PMF_VIDEO_FORMAT_Y800);
  EXPECT_EQ(pmf_video_format_from_fourcc(PMF_MAKE_FOURCC('G', 'R', 'E', 'Y')),
            PMF_VIDEO_FORMAT_Y800);
  EXPECT_EQ(pmf_video_format_from_fourcc(PMF_MAKE_FOURCC('X', 'V', 'I', 'D')),
            PMF_VIDEO_FORMAT_UNKNOWN);
  EXPECT_EQ(pmf_video_format_from_fourcc(0), PMF_VIDEO_FORMAT_UNKNOWN);
  EXPECT_EQ(pmf_video_format_to_fourcc(PMF_VIDEO_FORMAT_Y16), PMF_MAKE_FOURCC('Y', '1', '6', ' '));
  EXPECT_EQ(pmf_video_format_to_fourcc(PMF_VIDEO_FORMAT_BGRA), 0u);
  EXPECT_EQ(pmf_video_format_to_fourcc(PMF_VIDEO_FORMAT_UNKNOWN), 0u);
}

// Caps written by other elements, in the forms their templates use.
TEST(VideoCapsTest, ReadsCapsAsElementsWriteThem) {
  struct Case {
    const char *caps;
    PmfVideoFormat format;
  };
  // The masks are read against a big-endian word. In the BGRx case blue is 0xff000000, the first
  // byte in memory, green 0x00ff0000 the second and red 0x0000ff00 the third, which spells B, G, R
  // and a spare byte. Its frame rate of 0/1 does not stop it from being read either.
  const Case cases[] = {
      {"video/x-raw-yuv, format=(fourcc)Y8, width=4, height=4", PMF_VIDEO_FORMAT_Y800},
      {"video/x-raw-yuv, format=(fourcc)GREY, width=4, height=4", PMF_VIDEO_FORMAT_Y800},
      {"video/x-raw-rgb, bpp=32, depth=24, endianness=4321, red_mask=0x0000ff00, "
       "green_mask=0x00ff0000, blue_mask=0xff000000, width=4, height=4, framerate=0/1",
       PMF_VIDEO_FORMAT_BGRx},
      // An alpha mask on a format without alpha changes nothing.
      {"video/x-raw-rgb, bpp=24, depth=24, endianness=4321, red_mask=0xff0000, "
       "green_mask=0xff00, blue_mask=0xff, alpha_mask=0, width=4, height=4",
       PMF_VIDEO_FORMAT_RGB},
      {"video/x-raw-rgb, bpp=8, depth=8, width=4, height=4", PMF_VIDEO_FORMAT_RGB8_PALETTED},
      {"video/x-raw-gray, bpp=16, depth=16, endianness=1234, width=4, height=4",
       PMF_VIDEO_FORMAT_GRAY16_LE},
  };
  for (const Case &c : cases) {
    CapsRef caps = caps_from(c.caps);
    PmfVideoFormat format = PMF_VIDEO_FORMAT_UNKNOWN;
    int width = 0;
    int height = 0;
    EXPECT_TRUE(pmf_video_format_parse_caps(caps.get(), &format, &width, &height)) << c.caps;
    EXPECT_EQ(format, c.format) << c.caps;
    EXPECT_EQ(width, 4);
    EXPECT_EQ(height, 4);
  }
}

TEST(VideoCapsTest, RefusesCapsThatDescribeNoFrame) {
  // All of these are well-formed caps text. They fail because a field is absent, has the wrong
  // type or is out of range, because a range, a list or a second structure leaves a choice open,
  // or because the masks and byte order match no format. In the oversized case 65536 * 65536 * 4
  // bytes is 2^34, far past the largest int.
  const char *const refused[] = {
    "ANY",
    "EMPTY",
    "audio/x-raw-int, rate=44100, channels=2",
    "video/x-raw-yuv, width=7, height=5",
    "video/x-raw-yuv, format=(fourcc)XVID, width=7, height=5",
    "video/x-raw-yuv, format=(fourcc)I420, height=5",
    "video/x-raw-yuv, format=(fourcc)I420, width=(string)seven, height=5",
    "video/x-raw-yuv, format=(fourcc)I420, width=[1, 100], height=5",
    "video/x-raw-yuv, format=(fourcc)I420, width=0, height=5",
    "video/x-raw-yuv, format=(fourcc)I420, width=-8, height=5",
    "video/x-raw-yuv, format=(fourcc){I420, YV12}, width=7, height=5",
    // A frame larger than an int can count.
    "video/x-raw-rgb, bpp=32, depth=32, endianness=4321, red_mask=0xff000000, "
    "green_mask=0xff0000, blue_mask=0xff00, alpha_mask=0xff, width=65536, height=65536",
    "video/x-raw-yuv, format=(fourcc)I420, width=7, height=5; "
    "video/x-raw-yuv, format=(fourcc)YV12, width=7, height=5",
    // 32-bit RGB is described in big-endian order only.
    "video/x-raw-rgb, bpp=32, depth=24, endianness=1234, red_mask=0xff000000, "
    "green_mask=0xff0000, blue_mask=0xff00, width=7, height=5",
    "video/x-raw-rgb, bpp=32, depth=24, endianness=4321, red_mask=0xff, green_mask=0xff, "
    "blue_mask=0xff, width=7, height=5",
    "video/x-raw-rgb, depth=24, endianness=4321, red_mask=0xff0000, green_mask=0xff00, "
    "blue_mask=0xff, width=7, height=5",
  // RGB words of 16 bits come in the machine's own byte order.
#if G_BYTE_ORDER == G_LITTLE_ENDIAN
    "video/x-raw-rgb, bpp=16, depth=16, endianness=4321, red_mask=0xf800, green_mask=0x07e0, "
    "blue_mask=0x001f, width=7, height=5",
#else
    "video/x-raw-rgb, bpp=16, depth=16, endianness=1234, red_mask=0xf800, green_mask=0x07e0, "
    "blue_mask=0x001f, width=7, height=5",
#endif
    "video/x-raw-gray, bpp=16, depth=16, width=7, height=5",
  };
  for (const char *text : refused) {
    CapsRef caps = caps_from(text);
    // Left without values on purpose of the check: only the return value is looked at, and nothing
    // reads these after a refusal.
    PmfVideoFormat format;
    int width;
    int height;
    EXPECT_FALSE(pmf_video_format_parse_caps(caps.get(), &format, &width, &height)) << text;
  }
  // The inner check runs inside the macro, so null caps have to both log a critical and return
  // FALSE.
  PMF_EXPECT_CRITICAL(
      EXPECT_FALSE(pmf_video_format_parse_caps(nullptr, nullptr, nullptr, nullptr)));
}

// Only what is asked for has to be there.
TEST(VideoCapsTest, ReadsOnlyTheRequestedValues) {
  // A null output pointer means the value is not wanted, so its absence is no error. The caps
  // without a format further down are the same text that RefusesCapsThatDescribeNoFrame expects to
  // be refused when all three values are asked for.
  CapsRef no_size = caps_from("video/x-raw-yuv, format=(fourcc)I420");
  PmfVideoFormat format = PMF_VIDEO_FORMAT_UNKNOWN;
  EXPECT_TRUE(pmf_video_format_parse_caps(no_size.get(), &format, nullptr, nullptr));
  EXPECT_EQ(format, PMF_VIDEO_FORMAT_I420);

  CapsRef no_format = caps_from("video/x-raw-yuv, width=7, height=5");
  int width = 0;
  int height = 0;
  EXPECT_TRUE(pmf_video_format_parse_caps(no_format.get(), nullptr, &width, &height));
  EXPECT_EQ(width, 7);
  EXPECT_EQ(height, 5);
}

// An absent field is treated in one of three ways. The frame rate has no default and its parser
// returns FALSE; the pixel aspect ratio becomes 1/1 and interlaced becomes FALSE, both reported as
// success; the colour matrix, chroma site and palette come back as null.
TEST(VideoCapsTest, OptionalFields) {
  CapsRef bare = caps_from("video/x-raw-yuv, format=(fourcc)I420, width=7, height=5");
  int n = 0;
  int d = 0;
  EXPECT_FALSE(pmf_video_parse_caps_framerate(bare.get(), &n, &d));
  ASSERT_TRUE(pmf_video_parse_caps_pixel_aspect_ratio(bare.get(), &n, &d));
  EXPECT_EQ(n, 1);
  EXPECT_EQ(d, 1);
  // Starts as TRUE so that the default of FALSE has to be written, not merely left in place.
  gboolean interlaced = TRUE;
  ASSERT_TRUE(pmf_video_format_parse_caps_interlaced(bare.get(), &interlaced));
  EXPECT_FALSE(interlaced);
  EXPECT_EQ(pmf_video_parse_caps_color_matrix(bare.get()), nullptr);
  EXPECT_EQ(pmf_video_parse_caps_chroma_site(bare.get()), nullptr);
  EXPECT_EQ(pmf_video_parse_caps_palette(bare.get()), nullptr);

  // The frame rate is present here but is a range, which gives no single fraction to return, so it
  // is refused just like an absent one.
  CapsRef full = caps_from(
      "video/x-raw-yuv, format=(fourcc)I420, width=7, height=5, framerate=(fraction)[0/1, 30/1], "
      "color-matrix=(string)hdtv, chroma-site=(string)jpeg");
  EXPECT_FALSE(pmf_video_parse_caps_framerate(full.get(), &n, &d));
  EXPECT_STREQ(pmf_video_parse_caps_color_matrix(full.get()), "hdtv");
  EXPECT_STREQ(pmf_video_parse_caps_chroma_site(full.get()), "jpeg");

  // Defaults are for absent fields only. A field that is present with the wrong type is an error,
  // so neither 1/1 nor FALSE is supplied in its place.
  CapsRef wrong = caps_from(
      "video/x-raw-yuv, format=(fourcc)I420, width=7, height=5, pixel-aspect-ratio=(int)1, "
      "interlaced=(string)yes");
  EXPECT_FALSE(pmf_video_parse_caps_pixel_aspect_ratio(wrong.get(), &n, &d));
  EXPECT_FALSE(pmf_video_format_parse_caps_interlaced(wrong.get(), &interlaced));

  // ANY caps hold no structure to look into, so even the pixel aspect ratio, which has a default
  // for bare caps, is refused.
  CapsRef any = caps_from("ANY");
  EXPECT_FALSE(pmf_video_parse_caps_pixel_aspect_ratio(any.get(), &n, &d));
  EXPECT_EQ(pmf_video_parse_caps_color_matrix(any.get()), nullptr);
}

TEST(VideoCapsTest, PaletteComesBackAsANewReference) {
  PmfBuffer *palette = pmf_buffer_new_and_alloc(1024);
  CapsRef caps(kAdopt,
               pmf_video_format_new_caps(PMF_VIDEO_FORMAT_RGB8_PALETTED, 7, 5, 25, 1, 1, 1));
  pmf_caps_set_simple(caps.get(), "palette_data", PMF_TYPE_BUFFER, palette, NULL);
  // The palette is the very buffer that was put in, not a copy, with a reference the caller has to
  // drop. That makes two references for the test to release, this one and the one from the
  // allocation, while the caps look after their own.
  PmfBuffer *read = pmf_video_parse_caps_palette(caps.get());
  EXPECT_EQ(read, palette);
  ASSERT_NE(read, nullptr);
  pmf_buffer_unref(read);
  pmf_buffer_unref(palette);
  // A field with the right name that holds a string instead of a buffer counts as no palette.
  CapsRef caps2 = caps_from("video/x-raw-rgb, bpp=8, depth=8, palette_data=(string)none");
  EXPECT_EQ(pmf_video_parse_caps_palette(caps2.get()), nullptr);
}

// Each call has one bad argument among good ones: the unknown format, a width of 0, and a frame
// rate with a denominator of 0. The result is null, so there is no reference to release.
TEST(VideoCapsTest, NewCapsRefusesBadArguments) {
  PMF_EXPECT_CRITICAL(
      EXPECT_EQ(pmf_video_format_new_caps(PMF_VIDEO_FORMAT_UNKNOWN, 7, 5, 25, 1, 1, 1), nullptr));
  PMF_EXPECT_CRITICAL(
      EXPECT_EQ(pmf_video_format_new_caps(PMF_VIDEO_FORMAT_I420, 0, 5, 25, 1, 1, 1), nullptr));
  PMF_EXPECT_CRITICAL(
      EXPECT_EQ(pmf_video_format_new_caps(PMF_VIDEO_FORMAT_I420, 7, 5, 25, 0, 1, 1), nullptr));
}

}  // namespace
