// "colorspace" as its module registers it: class details, the caps it offers, which caps
// pairs it takes, the palette it announces, frames between test pads, and a frame that
// arrives without agreed formats.

#include "tests/libs/pmf/base/element_harness.h"
#include "tests/plugins-teskor/pmf/colorspace/csp_caps.h"

#include <pmf/base/pmfbasetransform.h>
#include <pmf/check/pmfcheck.h>
#include <pmf/cxx/ref.h>
#include <pmf/video/video.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>

namespace pmf::colorspace::test {
namespace {

using pmf::test::ElementHarness;

using ElementRef = ObjectRef<PmfElement>;

// Exercises one colorspace element at three levels: its registered details and pad templates,
// direct calls of its class's transform_caps, set_caps and transform, and buffers pushed through
// an ElementHarness. The formats agreed in set_caps are state of the element, so a direct
// transform works only after a set_caps that succeeded. Tests that depend on a conversion ask
// converter_writes first and skip when it is not available. Most caps come from video_caps, with
// single fields added or removed by with and without.
ElementRef make_colorspace() {
  return ElementRef(kAdopt, pmf_check_setup_element("colorspace"));
}

// Reads the class structure from the instance, so a test can call a virtual method by itself and
// see its plain return value, with no pads or negotiation around it.
PmfBaseTransformClass *klass_of(PmfElement *element) {
  return PMF_BASE_TRANSFORM_GET_CLASS(element);
}

// Skips a test that needs the converter to write |to| from |from| while it cannot.
#define REQUIRE_CONVERSION(to, from)                                                        \
  do {                                                                                      \
    if (!converter_writes(to, from))                                                        \
      GTEST_SKIP() << "the converter does not write format " << (to) << " from " << (from); \
  } while (0)

TEST(ColorspaceClass, HasItsDetailsAndDitherProperty) {
  ObjectRef<PmfElementFactory> factory(kAdopt, pmf_element_factory_find("colorspace"));
  ASSERT_TRUE(factory);
  EXPECT_STREQ(pmf_element_factory_get_longname(factory.get()), " Colorspace converter");
  EXPECT_STREQ(pmf_element_factory_get_klass(factory.get()), "Filter/Converter/Video");
  EXPECT_STREQ(pmf_element_factory_get_description(factory.get()),
               "Converts video from one colorspace to another");
  EXPECT_EQ(pmf_plugin_feature_get_rank(PMF_PLUGIN_FEATURE(factory.get())), 0u);

  ElementRef csp = make_colorspace();
  GParamSpec *pspec = g_object_class_find_property(G_OBJECT_GET_CLASS(csp.get()), "dither");
  ASSERT_TRUE(pspec);
  EXPECT_STREQ(g_param_spec_get_nick(pspec), "Dither");
  EXPECT_STREQ(g_param_spec_get_blurb(pspec), "Apply dithering while converting");
  // Masking first lets the property carry further flags; only the readable and writable bits are
  // both required.
  EXPECT_EQ(pspec->flags & G_PARAM_READWRITE, G_PARAM_READWRITE);
  ASSERT_TRUE(G_IS_PARAM_SPEC_ENUM(pspec));
  EXPECT_STREQ(g_type_name(pspec->value_type), "PmfColorspaceDitherMethod");
  EXPECT_EQ(G_PARAM_SPEC_ENUM(pspec)->default_value, 0);
  // The enum class belongs to the param spec, so it is borrowed here and not released.
  GEnumClass *methods = G_PARAM_SPEC_ENUM(pspec)->enum_class;
  ASSERT_EQ(methods->n_values, 3u);
  const char *names[][2] = {{"No dithering (default)", "none"},
                            {"Vertical error propogation", "verterr"},
                            {"Half-tone", "halftone"}};
  // Position and value have to agree: entry 2 must be "halftone" with the value 2, the number the
  // tests pass to g_object_set.
  for (guint i = 0; i < 3; ++i) {
    EXPECT_EQ(methods->values[i].value, static_cast<gint>(i));
    EXPECT_STREQ(methods->values[i].value_name, names[i][0]);
    EXPECT_STREQ(methods->values[i].value_nick, names[i][1]);
  }

  // Sets the enum by its integer value. The variable read back starts at -1, which is no value of
  // the enum, so a get that writes nothing cannot look like success.
  g_object_set(csp.get(), "dither", 2, NULL);
  gint dither = -1;
  g_object_get(csp.get(), "dither", &dither, NULL);
  EXPECT_EQ(dither, 2);
}

// Both templates list, with any size and rate, every raw-video format but UYVP.
TEST(ColorspaceClass, TemplatesTakeEveryFormatButUyvp) {
  ElementRef csp = make_colorspace();
  for (const char *name : {"src", "sink"}) {
    SCOPED_TRACE(name);
    PmfPadTemplate *templ =
        pmf_element_class_get_pad_template(PMF_ELEMENT_GET_CLASS(csp.get()), name);
    ASSERT_TRUE(templ);
    EXPECT_EQ(PMF_PAD_TEMPLATE_PRESENCE(templ), PMF_PAD_ALWAYS);
    // One structure for each raw-video media type, with size and rate fixed but no format.
    // Intersecting with the template therefore leaves just the formats open, and shows that the
    // template allows this odd 7 x 3 size at 25/1.
    CapsRef sized(kAdopt, pmf_caps_from_string(
                              "video/x-raw-yuv, width=(int)7, height=(int)3, framerate=25/1; "
                              "video/x-raw-rgb, width=(int)7, height=(int)3, framerate=25/1; "
                              "video/x-raw-gray, width=(int)7, height=(int)3, framerate=25/1"));
    CapsRef each(kAdopt, pmf_caps_intersect(PMF_PAD_TEMPLATE_CAPS(templ), sized.get()));
    // Normalizing splits value lists such as a list of fourccs into one structure per value, so
    // that formats_of meets one format in each structure.
    CapsRef normalized(kAdopt, pmf_caps_normalize(each.get()));
    std::set<int> formats;
    // An unknown format would mean template caps that the video library cannot name. The set folds
    // formats that appear more than once.
    for (PmfVideoFormat format : formats_of(normalized.get())) {
      EXPECT_NE(format, PMF_VIDEO_FORMAT_UNKNOWN);
      formats.insert(format);
    }
    std::set<int> expected;
    // Builds the expected set from the enum itself, from I420 to r210. A format added after r210
    // lies outside this range, so the upper bound has to move along with the templates.
    for (int f = PMF_VIDEO_FORMAT_I420; f <= PMF_VIDEO_FORMAT_r210; ++f) {
      if (f != PMF_VIDEO_FORMAT_UYVP)
        expected.insert(f);
    }
    EXPECT_EQ(formats, expected);
  }
}

// The formats whose caps the element counts as having alpha.
bool alpha_format(PmfVideoFormat format) {
  // AYUV64 takes the default branch and so is expected among the formats without alpha.
  // TransformCaps relies on exactly six formats returning true here, so a change to this list has
  // to change its count too.
  switch (format) {
    case PMF_VIDEO_FORMAT_AYUV:
    case PMF_VIDEO_FORMAT_RGBA:
    case PMF_VIDEO_FORMAT_BGRA:
    case PMF_VIDEO_FORMAT_ARGB:
    case PMF_VIDEO_FORMAT_ABGR:
    case PMF_VIDEO_FORMAT_ARGB64:
      return true;
    default:
      return false;
  }
}

// One input of TransformCaps; the name becomes the suffix of the test's name, so it has to be
// unique and made of letters, digits or underscores.
struct OrderCase {
  const char *name;
  PmfVideoFormat given;
};

class TransformCaps : public ::testing::TestWithParam<OrderCase> {};

// The given caps come first, then the formats with alpha when the given ones have it, then
// the others; alpha last otherwise. Every structure keeps the size and rate.
TEST_P(TransformCaps, OffersGivenCapsThenAlphaAsTheGivenCaps) {
  ElementRef csp = make_colorspace();
  CapsRef given = video_caps(GetParam().given, 320, 240, 30);
  // The order of the offer must not depend on which pad the caps were given for, so both
  // directions run the same checks.
  for (PmfPadDirection direction : {PMF_PAD_SINK, PMF_PAD_SRC}) {
    CapsRef offered(kAdopt, klass_of(csp.get())->transform_caps(PMF_BASE_TRANSFORM(csp.get()),
                                                                direction, given.get()));
    ASSERT_GT(pmf_caps_get_size(offered.get()), 1u);
    // Puts a copy of the first structure into caps of its own, because the comparison works on
    // whole caps. The copy is needed since the new caps take ownership of the structure, while the
    // original still belongs to the offered caps.
    CapsRef first(kAdopt, pmf_caps_new_full(
                              pmf_structure_copy(pmf_caps_get_structure(offered.get(), 0)), NULL));
    EXPECT_TRUE(pmf_caps_is_equal(first.get(), given.get()));

    std::vector<PmfVideoFormat> formats = formats_of(offered.get());
    // The given format has been checked already and would disturb the grouping, so it is dropped
    // before the rest is split by alpha.
    formats.erase(formats.begin());
    const bool alpha_first = alpha_format(GetParam().given);
    // Finds the end of the leading group by binary search, then checks that the other kind fills
    // the rest. Given ARGB, the leading group is the formats with alpha and the boundary is
    // expected at index 6; given I420, the test is reversed and the six formats with alpha form
    // the tail.
    auto boundary = std::partition_point(formats.begin(), formats.end(),
                                         [&](auto f) { return alpha_format(f) == alpha_first; });
    EXPECT_TRUE(std::all_of(boundary, formats.end(),
                            [&](auto f) { return alpha_format(f) != alpha_first; }));
    // Six are expected even when the given format has alpha itself and its first entry was erased
    // above: the ARGB case still finds ARGB here, because the general list offers it again after
    // the given caps.
    EXPECT_EQ(std::count_if(formats.begin(), formats.end(), alpha_format), 6);
    EXPECT_EQ(std::count(formats.begin(), formats.end(), PMF_VIDEO_FORMAT_UNKNOWN), 0);
    // Starts at 0, so the given structure is held to the same width and rate as the ones derived
    // from it. The variables start at 0 so that a missing field fails the comparison.
    for (guint i = 0; i < pmf_caps_get_size(offered.get()); ++i) {
      const PmfStructure *s = pmf_caps_get_structure(offered.get(), i);
      int width = 0, fps_n = 0, fps_d = 0;
      EXPECT_TRUE(pmf_structure_get_int(s, "width", &width) && width == 320);
      EXPECT_TRUE(pmf_structure_get_fraction(s, "framerate", &fps_n, &fps_d) && fps_n == 30);
    }
  }
}

// One RGB and one YUV format with alpha, then one of each without, so both orders are tried from
// both colour families.
INSTANTIATE_TEST_SUITE_P(Colorspace, TransformCaps,
                         ::testing::Values(OrderCase{"ARGB", PMF_VIDEO_FORMAT_ARGB},
                                           OrderCase{"AYUV", PMF_VIDEO_FORMAT_AYUV},
                                           OrderCase{"I420", PMF_VIDEO_FORMAT_I420},
                                           OrderCase{"RGB16", PMF_VIDEO_FORMAT_RGB16}),
                         [](const auto &param) { return std::string(param.param.name); });

// The YUV matrix and siting of the given caps do not carry over: the offered YUV formats
// keep the siting only, RGB and gray neither.
TEST(TransformCapsFields, DropTheMatrixEverywhereAndTheSitingOutsideYuv) {
  ElementRef csp = make_colorspace();
  // Both fields are put on the input so that their absence later can only come from
  // transform_caps.
  CapsRef given = with(video_caps(PMF_VIDEO_FORMAT_I420),
                       "color-matrix=(string)hdtv, chroma-site=(string)mpeg2");
  CapsRef offered(kAdopt, klass_of(csp.get())->transform_caps(PMF_BASE_TRANSFORM(csp.get()),
                                                              PMF_PAD_SINK, given.get()));
  // Structure 0 is the given caps, which keep both fields, so the check starts with the first
  // derived structure.
  for (guint i = 1; i < pmf_caps_get_size(offered.get()); ++i) {
    const PmfStructure *s = pmf_caps_get_structure(offered.get(), i);
    SCOPED_TRACE(pmf::GCharPtr(pmf_structure_to_string(s)).get());
    EXPECT_FALSE(pmf_structure_has_field(s, "color-matrix"));
    // Comparing the two answers checks both directions at once: a YUV structure without the siting
    // fails, and so does an RGB or gray one that has it.
    EXPECT_EQ(pmf_structure_has_field(s, "chroma-site"),
              pmf_structure_has_name(s, "video/x-raw-yuv"));
  }
}

// Caps pairs that set_caps takes and refuses.
struct PairCase {
  // The two sides are functions, so the table holds no caps: they are built when the test body
  // calls them, and each case gets fresh caps that set_caps may change.
  const char *name;
  std::function<CapsRef()> in;
  std::function<CapsRef()> out;
  bool accepted;
};

// GoogleTest finds this overload through the namespace of PairCase, so it has to stay there. It
// prints the case name in place of the raw bytes of the structure.
void PrintTo(const PairCase &c, std::ostream *os) {
  *os << c.name;
}

CapsRef i420() {
  return video_caps(PMF_VIDEO_FORMAT_I420);
}
CapsRef rgbx() {
  return video_caps(PMF_VIDEO_FORMAT_RGBx);
}
// Carries no palette by itself. Cases that need one wrap it in with_palette, and
// "paletted_input_without_palette" uses it bare to get a refusal.
CapsRef paletted() {
  return video_caps(PMF_VIDEO_FORMAT_RGB8_PALETTED);
}

// The cases that differ in one property repeat the arguments 16, 8, 25 up to the one they change:
// "height_differs" passes 16, 6 and "par_differs" passes 16, 8, 25, 4. A pixel aspect ratio or
// interlacing flag present on one side only is accepted, while a missing width, height or
// framerate on either side is refused. A paletted input needs its palette in the caps, and one of
// 255 entries is too short.
const PairCase kPairs[] = {
    {"other_format", i420, rgbx, true},
    {"grey_fourcc_is_y800", [] { return with(i420(), "format=(fourcc)GREY"); }, rgbx, true},
    {"width_differs", i420, [] { return video_caps(PMF_VIDEO_FORMAT_RGBx, 18); }, false},
    {"height_differs", i420, [] { return video_caps(PMF_VIDEO_FORMAT_RGBx, 16, 6); }, false},
    {"framerate_differs", i420, [] { return video_caps(PMF_VIDEO_FORMAT_RGBx, 16, 8, 30); }, false},
    {"par_differs", i420, [] { return video_caps(PMF_VIDEO_FORMAT_RGBx, 16, 8, 25, 4); }, false},
    {"par_on_one_side", i420,
     [] { return without(video_caps(PMF_VIDEO_FORMAT_RGBx, 16, 8, 25, 4), "pixel-aspect-ratio"); },
     true},
    {"interlacing_differs", [] { return with(i420(), "interlaced=(boolean)true"); },
     [] { return with(rgbx(), "interlaced=(boolean)false"); }, false},
    {"interlacing_on_one_side", [] { return with(i420(), "interlaced=(boolean)true"); }, rgbx,
     true},
    {"input_without_framerate", [] { return without(i420(), "framerate"); }, rgbx, false},
    {"output_without_framerate", i420, [] { return without(rgbx(), "framerate"); }, false},
    {"input_without_width", [] { return without(i420(), "width"); }, rgbx, false},
    {"output_without_height", i420, [] { return without(rgbx(), "height"); }, false},
    {"gray8_input", [] { return video_caps(PMF_VIDEO_FORMAT_GRAY8); }, rgbx, true},
    {"gray8_output", i420, [] { return video_caps(PMF_VIDEO_FORMAT_GRAY8); }, true},
    {"gray16_to_gray8", [] { return video_caps(PMF_VIDEO_FORMAT_GRAY16_LE); },
     [] { return video_caps(PMF_VIDEO_FORMAT_GRAY8); }, true},
    // The converter cannot write these: no matrix.
    {"jpeg_to_rgb", [] { return with(i420(), "color-matrix=(string)jpeg"); }, rgbx, false},
    {"jpeg_to_jpeg", [] { return with(i420(), "color-matrix=(string)jpeg"); },
     [] { return with(video_caps(PMF_VIDEO_FORMAT_YUY2), "color-matrix=(string)jpeg"); }, true},
    {"hdtv_to_sdtv", [] { return with(i420(), "color-matrix=(string)hdtv"); },
     [] { return with(video_caps(PMF_VIDEO_FORMAT_YUY2), "color-matrix=(string)sdtv"); }, true},
    // Equal caps pass through, whatever the converter can do with them.
    {"equal_gray8", [] { return video_caps(PMF_VIDEO_FORMAT_GRAY8); },
     [] { return video_caps(PMF_VIDEO_FORMAT_GRAY8); }, true},
    {"equal_paletted", [] { return with_palette(paletted()); },
     [] { return with_palette(paletted()); }, true},
    {"paletted_to_other_paletted", [] { return with_palette(paletted()); },
     [] { return with_palette(paletted(), 256, 0xffff0000); }, false},
    {"paletted_input", [] { return with_palette(paletted()); }, i420, true},
    {"paletted_input_without_palette", paletted, i420, false},
    {"paletted_input_with_short_palette", [] { return with_palette(paletted(), 255); }, i420,
     false},
};

class SetCaps : public ::testing::TestWithParam<PairCase> {};

TEST_P(SetCaps, TakesOrRefusesThePair) {
  ElementRef csp = make_colorspace();
  auto *trans = PMF_BASE_TRANSFORM(csp.get());
  CapsRef in = GetParam().in(), out = GetParam().out();
  // Only an accepted pair with different caps depends on the converter. Equal caps have to be
  // accepted even if it cannot write the format, and refusals are checked in any case, so neither
  // may be skipped.
  if (GetParam().accepted && !pmf_caps_is_equal(in.get(), out.get()))
    REQUIRE_CONVERSION(format_of(out.get()), format_of(in.get()));
  EXPECT_EQ(klass_of(csp.get())->set_caps(trans, in.get(), out.get()), GetParam().accepted)
      << pmf::test::caps_text(in.get()) << " to " << pmf::test::caps_text(out.get());
}

INSTANTIATE_TEST_SUITE_P(Colorspace, SetCaps, ::testing::ValuesIn(kPairs),
                         [](const auto &param) { return std::string(param.param.name); });

// A frame that arrives before any caps were agreed, or after a refused change, is an error.
TEST(Transform, WithoutAgreedFormatsIsNotNegotiated) {
  ElementRef csp = make_colorspace();
  // A bus owned by the test receives what the element posts, so the error message can be popped
  // and examined.
  ObjectRef<PmfBus> bus(kAdopt, pmf_bus_new());
  pmf_element_set_bus(csp.get(), bus.get());
  auto *trans = PMF_BASE_TRANSFORM(csp.get());
  // The sizes are those of 16 x 8 frames: I420 takes 128 bytes of luma and twice 32 of chroma, 192
  // in all, and RGBx takes 16 * 8 * 4 = 512. The same two buffers serve the failing and the
  // successful calls.
  MiniObjectRef<PmfBuffer> in(kAdopt, pmf_buffer_new_and_alloc(192));
  MiniObjectRef<PmfBuffer> out(kAdopt, pmf_buffer_new_and_alloc(512));

  // Expects both the flow return and a posted error. Popping removes the message from the bus, so
  // the second use cannot be satisfied by the error of the first. A failed ASSERT leaves only this
  // lambda, not the test.
  auto expect_error = [&] {
    EXPECT_EQ(klass_of(csp.get())->transform(trans, in.get(), out.get()), PMF_FLOW_NOT_NEGOTIATED);
    MiniObjectRef<PmfMessage> message(kAdopt, pmf_bus_pop(bus.get()));
    ASSERT_TRUE(message);
    ASSERT_EQ(PMF_MESSAGE_TYPE(message.get()), PMF_MESSAGE_ERROR);
    GError *error = nullptr;
    gchar *debug = nullptr;
    // Parsing hands out newly allocated copies of the error and the debug text, which are freed at
    // the end of the lambda.
    pmf_message_parse_error(message.get(), &error, &debug);
    EXPECT_EQ(error->domain, PMF_CORE_ERROR);
    EXPECT_EQ(error->code, PMF_CORE_ERROR_NOT_IMPLEMENTED);
    EXPECT_NE(std::string(debug).find("attempting to convert colorspaces between unknown formats"),
              std::string::npos)
        << debug;
    g_error_free(error);
    g_free(debug);
  };
  expect_error();

  // The skip comes after the first check on purpose: a frame with no formats agreed must fail
  // whether or not the converter handles this pair.
  REQUIRE_CONVERSION(PMF_VIDEO_FORMAT_RGBx, PMF_VIDEO_FORMAT_I420);
  CapsRef in_caps = i420(), out_caps = rgbx();
  ASSERT_TRUE(klass_of(csp.get())->set_caps(trans, in_caps.get(), out_caps.get()));
  // The success in between shows that the buffers themselves are fine and that the errors before
  // and after come from the state of the formats.
  EXPECT_EQ(klass_of(csp.get())->transform(trans, in.get(), out.get()), PMF_FLOW_OK);
  // 8 x 8 output for 16 x 8 input is refused, and the refusal must also cancel the pair accepted
  // before. If the old formats stayed in force, the next transform would still convert.
  CapsRef other_size = video_caps(PMF_VIDEO_FORMAT_RGBx, 8, 8);
  ASSERT_FALSE(klass_of(csp.get())->set_caps(trans, in_caps.get(), other_size.get()));
  expect_error();
  pmf_element_set_bus(csp.get(), nullptr);
}

// Paletted output gets the converter's palette in its caps: the 6 x 6 x 6 cube, a
// transparent entry 216 and opaque black after it.
TEST(SetCapsPalette, PalettedOutputCarriesThePalette) {
  REQUIRE_CONVERSION(PMF_VIDEO_FORMAT_RGB8_PALETTED, PMF_VIDEO_FORMAT_I420);
  ElementRef csp = make_colorspace();
  CapsRef in = i420(), out = paletted();
  // set_caps writes the palette into the output caps passed to it, which is why the test reads it
  // back from the same object afterwards.
  ASSERT_TRUE(klass_of(csp.get())->set_caps(PMF_BASE_TRANSFORM(csp.get()), in.get(), out.get()));
  MiniObjectRef<PmfBuffer> palette(kAdopt, pmf_video_parse_caps_palette(out.get()));
  ASSERT_TRUE(palette);
  // 256 entries of 4 bytes each.
  ASSERT_EQ(PMF_BUFFER_SIZE(palette.get()), 1024u);
  // The entries are read as native 32-bit words with alpha in the top byte, then red, green and
  // blue.
  const auto *entries = reinterpret_cast<const guint32 *>(PMF_BUFFER_DATA(palette.get()));
  EXPECT_EQ(entries[0], 0xff000000u);
  // The cube index is 36 * red + 6 * green + blue with levels from 0 to 5, each step worth 255 / 5
  // = 51. Levels 1, 2, 3 give index 51 and the components 51, 102, 153, that is 0x33, 0x66, 0x99.
  EXPECT_EQ(entries[36 * 1 + 6 * 2 + 3], 0xff336699u);
  // The last cube entry, 36 * 5 + 6 * 5 + 5 = 215, has all levels at 5 and so is white.
  EXPECT_EQ(entries[215], 0xffffffffu);
  EXPECT_EQ(entries[216], 0x00000000u);
  EXPECT_EQ(entries[255], 0xff000000u);
}

// One I420 frame of 16 x 8 of one colour (transfer full).
PmfBuffer *plain_i420(const PmfCaps *caps, guint8 y, guint8 u, guint8 v) {
  const PmfVideoFormat f = PMF_VIDEO_FORMAT_I420;
  PmfBuffer *buffer = pmf_buffer_new_and_alloc(pmf_video_format_get_size(f, 16, 8));
  const guint8 values[] = {y, u, v};
  for (int c = 0; c < 3; ++c) {
    // Fills whole rows including any padding, since the length is stride times height. For this
    // size the luma takes 16 * 8 = 128 bytes at offset 0, and the two chroma planes take 8 * 4 =
    // 32 bytes each at 128 and 160.
    guint8 *plane = PMF_BUFFER_DATA(buffer) + pmf_video_format_get_component_offset(f, c, 16, 8);
    memset(
        plane, values[c],
        pmf_video_format_get_row_stride(f, c, 16) * pmf_video_format_get_component_height(f, c, 8));
  }
  // The harness negotiates from the caps on the buffer, so they have to be set before the buffer
  // is pushed.
  pmf_buffer_set_caps(buffer, const_cast<PmfCaps *>(caps));
  return buffer;
}

// An optional matrix name for the input caps and the RGB value that the fixed YUV colour must then
// become.
struct MatrixCase {
  const char *name;
  const char *color_matrix;  // nullptr: no field
  int r, g, b;
};

class Matrix : public ::testing::TestWithParam<MatrixCase> {};

// Studio-range red (81, 90, 240) read with the high-definition matrix has some green; read
// with the standard-definition one it has none.
TEST_P(Matrix, OfTheInputCapsIsUsed) {
  REQUIRE_CONVERSION(PMF_VIDEO_FORMAT_RGBx, PMF_VIDEO_FORMAT_I420);
  // The downstream caps leave size and rate open but fix the format to RGBx. With big-endian masks
  // red is the first byte in memory, followed by green and blue, so the pixel can be read byte by
  // byte below.
  ElementHarness harness(pmf_check_setup_element("colorspace"),
                         "video/x-raw-rgb, bpp=(int)32, depth=(int)24, endianness=(int)4321, "
                         "red_mask=(int)0xff000000, green_mask=(int)0x00ff0000, "
                         "blue_mask=(int)0x0000ff00");
  CapsRef caps = i420();
  // A null name leaves the field out altogether, which tests the default matrix and not an empty
  // value.
  if (GetParam().color_matrix)
    caps = with(caps, std::string("color-matrix=(string)") + GetParam().color_matrix);
  ASSERT_EQ(harness.push(plain_i420(caps.get(), 81, 90, 240)), PMF_FLOW_OK);
  auto buffers = harness.buffers();
  ASSERT_EQ(buffers.size(), 1u);
  EXPECT_EQ(format_of(PMF_BUFFER_CAPS(buffers[0].get())), PMF_VIDEO_FORMAT_RGBx);
  ASSERT_EQ(PMF_BUFFER_SIZE(buffers[0].get()), 16u * 8u * 4u);
  // Pixel (5, 3): 3 rows of 16 pixels plus 5 are 53 pixels, so byte 212 of 512. The frame has one
  // colour, so this pixel stands for the others.
  const guint8 *pixel = PMF_BUFFER_DATA(buffers[0].get()) + (3 * 16 + 5) * 4;
  EXPECT_NEAR(pixel[0], GetParam().r, 1);
  EXPECT_NEAR(pixel[1], GetParam().g, 1);
  EXPECT_NEAR(pixel[2], GetParam().b, 1);
}

// Luma 81 scales to (81 - 16) * 1.164 = 75.7, and the chroma offsets are -38 and 112. With the
// high-definition factors green is 75.7 + 0.213 * 38 - 0.533 * 112 = 24 and red passes 255 and is
// clamped. With the standard-definition ones red is 75.7 + 1.596 * 112 = 254 and green falls just
// below 0, clamped to 0. Caps with no matrix are expected to give the standard-definition result.
INSTANTIATE_TEST_SUITE_P(Colorspace, Matrix,
                         ::testing::Values(MatrixCase{"hdtv", "hdtv", 255, 24, 0},
                                           MatrixCase{"sdtv", "sdtv", 254, 0, 0},
                                           MatrixCase{"none", nullptr, 254, 0, 0}),
                         [](const auto &param) { return std::string(param.param.name); });

// Downstream taking the input caps gets the very buffers that came in.
TEST(Passthrough, EqualCapsHandTheBuffersOn) {
  CapsRef caps = i420();
  // Using the input caps, written out as text, for the downstream side makes both sides equal,
  // which is the condition for passthrough.
  pmf::GCharPtr text(pmf_caps_to_string(caps.get()));
  ElementHarness harness(pmf_check_setup_element("colorspace"), text.get());
  PmfBuffer *in = plain_i420(caps.get(), 81, 90, 240);
  // The data address is noted before the push, because the push gives the buffer away. Comparing
  // it as well as the buffer pointer catches a buffer that is handed on with its data replaced.
  const guint8 *data = PMF_BUFFER_DATA(in);
  ASSERT_EQ(harness.push(in), PMF_FLOW_OK);
  auto buffers = harness.buffers();
  ASSERT_EQ(buffers.size(), 1u);
  EXPECT_EQ(buffers[0].get(), in);
  EXPECT_EQ(PMF_BUFFER_DATA(buffers[0].get()), data);
  EXPECT_TRUE(pmf_base_transform_is_passthrough(PMF_BASE_TRANSFORM(harness.element())));
}

// The distinct byte values of the luma of an AYUV frame.
std::set<int> reds_of(PmfBuffer *frame) {
  std::set<int> values;
  // Takes the second of every four bytes. That is the luma in AYUV and the red component in xRGB,
  // the format Dither passes in.
  for (guint i = 1; i < PMF_BUFFER_SIZE(frame); i += 4)
    values.insert(PMF_BUFFER_DATA(frame)[i]);
  return values;
}

// "dither" is read for every frame. A 16-bit luma source goes through the 16-bit chain: mid
// grey (Y = U = V = 0x8080 after widening the 8-bit level 128) gives R = 0x8294, whose low
// byte 148 is dropped without dithering (R = 130 everywhere) and carries into 131 wherever
// the half-tone table adds 108 or more, once half-tone is chosen between two frames.
TEST(Dither, AppliesFromTheNextFrame) {
  REQUIRE_CONVERSION(PMF_VIDEO_FORMAT_xRGB, PMF_VIDEO_FORMAT_Y16);
  CapsRef out = video_caps(PMF_VIDEO_FORMAT_xRGB);
  pmf::GCharPtr text(pmf_caps_to_string(out.get()));
  ElementHarness harness(pmf_check_setup_element("colorspace"), text.get());
  CapsRef in = video_caps(PMF_VIDEO_FORMAT_Y16);
  const guint size = pmf_video_format_get_size(PMF_VIDEO_FORMAT_Y16, 16, 8);
  // Filling every byte with 0x80 makes each 16-bit sample 0x8080 in either byte order. Each push
  // needs a new frame, since the harness takes the one it is given.
  auto grey_frame = [&] {
    PmfBuffer *frame = pmf_buffer_new_and_alloc(size);
    memset(PMF_BUFFER_DATA(frame), 0x80, size);
    pmf_buffer_set_caps(frame, in.get());
    return frame;
  };
  ASSERT_EQ(harness.push(grey_frame()), PMF_FLOW_OK);
  // Changed between two frames with the same caps, so no new negotiation can pick the value up;
  // the element has to read the property while it handles the second frame.
  g_object_set(harness.element(), "dither", 2, NULL);
  ASSERT_EQ(harness.push(grey_frame()), PMF_FLOW_OK);
  auto frames = harness.buffers();
  ASSERT_EQ(frames.size(), 2u);
  // 0x8294 is 130 * 256 + 148, so plain truncation gives 130 in every pixel.
  EXPECT_EQ(reds_of(frames[0].get()), std::set<int>{130});
  // Equality of the sets demands both values: some pixels must carry, since 148 + 108 = 256,
  // others must not, and no third value may appear.
  EXPECT_EQ(reds_of(frames[1].get()), (std::set<int>{130, 131}));
}

}  // namespace
}  // namespace pmf::colorspace::test
