// "coglogoinsert" as the module registers it: placement at the bottom-right corner, blending by
// alpha, PNGs of every colour type expanded to ARGB, undecodable data (warned when the element
// starts, also from a launch line) and missing files.
#include <pmf/cxx/ref.h>
#include <pmf/video/video.h>

#include <gtest/gtest.h>

#include <cstring>

#include "tests/libs/pmf/base/element_harness.h"
#include "tests/plugins-teskor/ext/cog/cog_png.h"
#include "tests/support/pmf_test_bound.h"
#include "tests/support/pmf_test_launch.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::cog::test {
namespace {

using pmf::test::ElementHarness;

// The 640 x 480 picture size is repeated as a literal in the caps string of blend(), and the
// corner coordinates sampled by the tests follow from it, so all of these change together.
constexpr int kW = 640, kH = 480;

// Copies the PNG bytes into a new buffer whose reference belongs to the caller, who drops it after
// handing the buffer to the "data" property.
PmfBuffer *png_buffer(const std::string &png) {
  PmfBuffer *buffer = pmf_buffer_new_and_alloc(static_cast<guint>(png.size()));
  std::memcpy(PMF_BUFFER_DATA(buffer), png.data(), png.size());
  return buffer;
}

// Pushes a grey I420 picture (Y 100, chroma 128) through |element|'s harness; the output.
std::vector<guint8> blend(ElementHarness &harness) {
  const int size = pmf_video_format_get_size(PMF_VIDEO_FORMAT_I420, kW, kH);
  // The first chroma plane starts where luma ends, so its offset doubles as the luma byte count:
  // 307200 bytes become 100 and the other 153600 of the 460800 become 128.
  const int chroma = pmf_video_format_get_component_offset(PMF_VIDEO_FORMAT_I420, 1, kW, kH);
  PmfBuffer *buffer = pmf_buffer_new_and_alloc(size);
  std::memset(PMF_BUFFER_DATA(buffer), 100, chroma);
  std::memset(PMF_BUFFER_DATA(buffer) + chroma, 128, size - chroma);
  CapsRef caps(kAdopt, pmf_caps_from_string(
                           "video/x-raw-yuv, format=(fourcc)I420, width=(int)640, height=(int)480, "
                           "framerate=(fraction)1/1"));
  pmf_buffer_set_caps(buffer, caps.get());
  EXPECT_EQ(harness.push(buffer), PMF_FLOW_OK);
  // Takes the newest output, which lets a test call blend() again on the same harness after
  // changing a property.
  return pmf::test::bytes_of(harness.buffers().back().get());
}

// x and y count samples of plane c itself, so chroma callers halve the luma position: luma (540,
// 430) corresponds to chroma (270, 215).
int sample(const std::vector<guint8> &pic, int c, int x, int y) {
  return pic[pmf_video_format_get_component_offset(PMF_VIDEO_FORMAT_I420, c, kW, kH) +
             y * pmf_video_format_get_row_stride(PMF_VIDEO_FORMAT_I420, c, kW) + x];
}

struct LogoCase {
  const char *name;
  png_uint_32 format;
  int channels;
  std::vector<unsigned char> pixel;  // one pixel of the logo
  // RGB triples, filled only for the palette case, where the pixel byte is an index into them.
  std::vector<unsigned char> colormap;
  int y, cb, cr;  // the blended video inside the logo
};

// Results are studio-range YUV over the grey of blend(). Grey 200 gives 16 + 200 * 219 / 255,
// about 188. Half-transparent white has luma 235 and alpha 128, so 100 + 135 * 128 / 255 is about
// 168. Alpha 0 leaves 100, 128, 128. Palette index 1 picks the second triple, red, and so expects
// the same as the RGB red case.
const LogoCase kLogos[] = {
    {"rgba_opaque_red", PNG_FORMAT_RGBA, 4, {255, 0, 0, 255}, {}, 82, 90, 240},
    {"rgba_transparent", PNG_FORMAT_RGBA, 4, {255, 0, 0, 0}, {}, 100, 128, 128},
    {"rgba_half", PNG_FORMAT_RGBA, 4, {255, 255, 255, 128}, {}, 168, 128, 128},
    {"rgb_red", PNG_FORMAT_RGB, 3, {255, 0, 0}, {}, 82, 90, 240},
    {"grey", PNG_FORMAT_GRAY, 1, {200}, {}, 188, 128, 128},
    {"grey_alpha_opaque", PNG_FORMAT_GA, 2, {200, 255}, {}, 188, 128, 128},
    {"palette", PNG_FORMAT_RGB_COLORMAP, 1, {1}, {0, 0, 0, 255, 0, 0}, 82, 90, 240},
};

class CogLogoinsertLogos : public ::testing::TestWithParam<LogoCase> {};

TEST_P(CogLogoinsertLogos, BlendsIntoTheBottomRightCorner) {
  const LogoCase &lc = GetParam();
  std::vector<unsigned char> pixels;
  // Repeating one pixel 5000 times makes a uniform logo, so a sample anywhere inside it has the
  // same expected value.
  for (int k = 0; k < 100 * 50; k++)
    pixels.insert(pixels.end(), lc.pixel.begin(), lc.pixel.end());
  const std::string png = write_png(100, 50, lc.format, pixels, lc.colormap);
  ASSERT_FALSE(png.empty());
  PmfElement *element = pmf_element_factory_make("coglogoinsert", nullptr);
  ASSERT_NE(element, nullptr);
  PmfBuffer *data = png_buffer(png);
  // The logo is set before the harness exists, and the test gives up its own reference right
  // after, so blending depends on what the element itself keeps.
  g_object_set(element, "data", data, NULL);
  pmf_mini_object_unref(PMF_MINI_OBJECT_CAST(data));
  ElementHarness harness(element);
  harness.new_time_segment();
  const std::vector<guint8> out = blend(harness);
  // Luma lines 430 ... 479, columns 540 ... 639; chroma lines 215 ... 239, columns 270 ... 319.
  EXPECT_NEAR(sample(out, 0, 540, 430), lc.y, 1);
  // With (540, 430) this checks opposite corners of the 100 x 50 logo: 640 - 100 = 540 and 480 -
  // 50 = 430. The tolerance of 1 allows for rounding in the colour conversion and the blend.
  EXPECT_NEAR(sample(out, 0, 639, 479), lc.y, 1);
  // One pixel left of the logo and, next, one line above it must keep the background exactly,
  // which catches a placement that is off by one.
  EXPECT_EQ(sample(out, 0, 539, 479), 100);
  EXPECT_EQ(sample(out, 0, 639, 429), 100);
  EXPECT_NEAR(sample(out, 1, 270, 215), lc.cb, 1);
  EXPECT_NEAR(sample(out, 2, 319, 239), lc.cr, 1);
  EXPECT_EQ(sample(out, 1, 269, 239), 128);
  EXPECT_EQ(sample(out, 2, 319, 214), 128);
}

// The case name becomes the test's suffix, so it has to be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(ColourTypes, CogLogoinsertLogos, ::testing::ValuesIn(kLogos),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

TEST(CogLogoinsertData, UndecodableDataWarnsWhenTheElementStartsAndLeavesNoLogo) {
  std::vector<unsigned char> pixels(100 * 50 * 4, 255);
  std::string png = write_png(100, 50, PNG_FORMAT_RGBA, pixels);
  // The first input has no PNG signature at all; the second begins as a valid PNG but stops
  // halfway, so it fails later in decoding.
  for (const std::string &bad : {std::string("not a png at all"), png.substr(0, png.size() / 2)}) {
    PmfElement *element = pmf_element_factory_make("coglogoinsert", nullptr);
    PmfBus *bus = pmf_bus_new();
    // The bus is attached before the property is set; otherwise a warning posted too early would
    // be lost and the check for an empty bus would prove nothing.
    pmf_element_set_bus(element, bus);
    PmfBuffer *data = png_buffer(bad);
    g_object_set(element, "data", data, NULL);
    pmf_mini_object_unref(PMF_MINI_OBJECT_CAST(data));
    PmfMessage *early = pmf_bus_pop(bus);
    EXPECT_EQ(early, nullptr);
    if (early != nullptr)
      pmf_message_unref(early);
    {
      ElementHarness harness(element);
      harness.new_time_segment();
      // The timeout is 0, so the warning must already be queued once the harness has been set up
      // and the segment sent.
      PmfMessage *message = pmf_bus_timed_pop_filtered(bus, 0, PMF_MESSAGE_WARNING);
      ASSERT_NE(message, nullptr);
      pmf_message_unref(message);
      const std::vector<guint8> out = blend(harness);
      // This pixel would lie inside the logo; it keeps the background 100, and the frame still
      // passes through.
      EXPECT_EQ(sample(out, 0, 639, 479), 100);
      // Queued messages hold the element: the bus goes first.
      pmf_element_set_bus(element, nullptr);
      pmf_object_unref(bus);
    }
  }
}

// A launch line sets the location before the element has a bus: the warning about a file that
// is no PNG reaches the pipeline's bus all the same, and a good PNG overlays.
TEST(CogLogoinsertLocation, LaunchLineLogosWarnOrOverlay) {
  pmf::test::TempDir dir;
  std::vector<unsigned char> red(20 * 10 * 3, 0);
  // Three bytes per pixel: setting every third byte from 0 fills only the red channel.
  for (size_t k = 0; k < red.size(); k += 3)
    red[k] = 255;
  const std::string good = dir.write_file("logo.png", write_png(20, 10, PNG_FORMAT_RGB, red));
  const std::string bad = dir.write_file("bad.png", "not a png at all");
  for (const std::string &path : {bad, good}) {
    SCOPED_TRACE(path);
    pmf::test::LaunchPipeline pipeline(
        "videotestsrc num-buffers=1 pattern=black ! "
        "video/x-raw-yuv,format=(fourcc)I420,width=64,height=48 ! coglogoinsert location=" +
        path + " ! fakesink name=sink signal-handoffs=true");
    std::vector<guint8> out;
    g_signal_connect(pipeline.sink(), "handoff",
                     G_CALLBACK(+[](PmfElement *, PmfBuffer *buffer, PmfPad *, gpointer data) {
                       // The bytes are copied because the buffer is only lent to the handler. The
                       // handoff comes before the sink's end of stream, so the vector is complete
                       // when the loop below has seen EOS.
                       static_cast<std::vector<guint8> *>(data)->assign(
                           PMF_BUFFER_DATA(buffer),
                           PMF_BUFFER_DATA(buffer) + PMF_BUFFER_SIZE(buffer));
                     }),
                     &out);
    // Plays to the end, keeping the warnings (the launch fixture's wait would drop them).
    ASSERT_NE(pmf_element_set_state(pipeline.pipeline(), PMF_STATE_PLAYING),
              PMF_STATE_CHANGE_FAILURE);
    std::vector<std::string> warnings;
    for (;;) {
      // Each wait has its own time limit, and a null message means that it ran out.
      PmfMessage *message = pmf_bus_timed_pop_filtered(
          pipeline.bus(), pmf::test::bound(20 * PMF_SECOND),
          static_cast<PmfMessageType>(PMF_MESSAGE_EOS | PMF_MESSAGE_ERROR | PMF_MESSAGE_WARNING));
      ASSERT_NE(message, nullptr);
      // The type is read before the message is released, since it is needed again after the unref.
      const PmfMessageType type = PMF_MESSAGE_TYPE(message);
      if (type == PMF_MESSAGE_WARNING) {
        GError *error = nullptr;
        pmf_message_parse_warning(message, &error, nullptr);
        warnings.emplace_back(error->message);
        g_error_free(error);
      }
      pmf_message_unref(message);
      ASSERT_NE(type, PMF_MESSAGE_ERROR);
      if (type == PMF_MESSAGE_EOS)
        break;
    }
    ASSERT_EQ(out.size(),
              static_cast<size_t>(pmf_video_format_get_size(PMF_VIDEO_FORMAT_I420, 64, 48)));
    const int luma_stride = pmf_video_format_get_row_stride(PMF_VIDEO_FORMAT_I420, 0, 64);
    if (path == bad) {
      EXPECT_EQ(warnings, std::vector<std::string>{"Could not decode the logo image."});
      // The last pixel of the last line, which a 20 x 10 logo would cover.
      EXPECT_EQ(out[47 * luma_stride + 63], 16);  // black: no logo
    } else {
      EXPECT_TRUE(warnings.empty());
      EXPECT_NEAR(out[47 * luma_stride + 63], 82, 1);  // red, inside the logo
      EXPECT_EQ(out[37 * luma_stride + 63], 16);       // above it
    }
  }
}

TEST(CogLogoinsertLocation, MissingFileRemovesTheLogo) {
  pmf::test::TempDir dir;
  std::vector<unsigned char> pixels(20 * 10 * 3, 0);
  const std::string path = dir.write_file("logo.png", write_png(20, 10, PNG_FORMAT_RGB, pixels));
  PmfElement *element = pmf_element_factory_make("coglogoinsert", nullptr);
  g_object_set(element, "location", path.c_str(), NULL);
  ElementHarness harness(element);
  harness.new_time_segment();
  // The black RGB logo has luma 16, which tells it apart from the grey background of 100.
  EXPECT_EQ(sample(blend(harness), 0, 639, 479), 16);
  // The location changes while the element is running, so the next frame must already come out
  // without the old logo.
  g_object_set(element, "location", dir.path("missing.png").c_str(), NULL);
  EXPECT_EQ(sample(blend(harness), 0, 639, 479), 100);
  gchar *location = nullptr;
  g_object_get(element, "location", &location, NULL);
  // The property reads back the path last set even though no file could be loaded from it.
  EXPECT_EQ(std::string(location), dir.path("missing.png"));
  g_free(location);
}

}  // namespace
}  // namespace pmf::cog::test
