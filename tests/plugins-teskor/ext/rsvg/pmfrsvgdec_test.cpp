// "rsvgdec" in real pipelines: SVG files read whole or in small blocks become one BGRA frame
// per document, auto-plugging picks it for SVG files, and documents that cannot be decoded
// stop the stream with an error.

#include "tests/plugins-teskor/ext/rsvg/svg_samples.h"
#include "tests/support/pmf_case_name.h"
#include "tests/support/pmf_test_capture.h"
#include "tests/support/pmf_test_tempdir.h"

#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pmf::rsvg::test {
namespace {

using pmf::test::CapturePipeline;
using pmf::test::TempDir;

// Runs SVG text through real pipelines and inspects the buffers that come out. Each decoding test
// writes its document to a temporary directory, plays a pipeline to its end and then reads the
// captured frames; an empty string from the play call means no error, other text is the error to
// match. Small helpers read a frame's caps and pixels. The last test leaves pipelines aside and
// asks the registry for the plugin and its elements.
std::string caps_of(PmfBuffer *buffer) {
  GCharPtr caps(pmf_caps_to_string(PMF_BUFFER_CAPS(buffer)));
  // A std::string must not be built from a null pointer, so missing caps text becomes an empty
  // string.
  return caps.get() ? caps.get() : "";
}

int caps_int(PmfBuffer *buffer, const char *field) {
  // -1 is no valid size, so a field that is not filled in fails the comparison in the test.
  int value = -1;
  pmf_structure_get_int(pmf_caps_get_structure(PMF_BUFFER_CAPS(buffer), 0), field, &value);
  return value;
}

// Blue, green, red and alpha of pixel (x, y) of a BGRA frame of |width| pixels a row.
std::vector<int> pixel(PmfBuffer *buffer, int width, int x, int y) {
  // Rows follow each other without padding: in a 20-pixel-wide frame, pixel (9, 9) starts at (9 *
  // 20 + 9) * 4 = 756.
  const guint8 *p = PMF_BUFFER_DATA(buffer) + (y * width + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

TEST(RsvgDec, DecodesADocumentIntoOneBgraFrame) {
  TempDir dir;
  const std::string file = dir.write_file("halves.svg", halves_svg());
  CapturePipeline p("filesrc location=" + file + " ! rsvgdec");
  ASSERT_EQ(p.play_to_end(), "");
  const auto frames = p.buffers();
  ASSERT_EQ(frames.size(), 1u);
  PmfBuffer *frame = frames[0].get();
  // 800 bytes in all. This is an assertion that ends the test because the pixel reads below rely
  // on it; the last one touches bytes 796 to 799.
  ASSERT_EQ(PMF_BUFFER_SIZE(frame), 20u * 10 * 4);
  const std::string caps = caps_of(frame);
  // rfind with position 0 is a prefix test, so further caps fields may follow. The masks are read
  // as big-endian words: blue -16777216 is 0xff000000, the first byte, then green 0x00ff0000, red
  // 0x0000ff00 and alpha 0x000000ff.
  EXPECT_EQ(caps.rfind("video/x-raw-rgb, bpp=(int)32, depth=(int)32, endianness=(int)4321, "
                       "red_mask=(int)65280, green_mask=(int)16711680, blue_mask=(int)-16777216, "
                       "alpha_mask=(int)255, width=(int)20, height=(int)10, "
                       "framerate=(fraction)0/1",
                       0),
            0u)
      << caps;
  // The colour changes at x = 10, so columns 9 and 10 are checked on either side of the edge,
  // along with two outer corners.
  EXPECT_EQ(pixel(frame, 20, 0, 0), (std::vector<int>{0, 0, 255, 255}));
  EXPECT_EQ(pixel(frame, 20, 9, 9), (std::vector<int>{0, 0, 255, 255}));
  EXPECT_EQ(pixel(frame, 20, 10, 0), (std::vector<int>{255, 0, 0, 255}));
  EXPECT_EQ(pixel(frame, 20, 19, 9), (std::vector<int>{255, 0, 0, 255}));
}

// The middle document differs in size from its neighbours, so the caps have to change and then
// change back. There is no white space between the first two documents and a newline between the
// others.
TEST(RsvgDec, EachDocumentOfAStreamIsAFrameWhateverTheBlocks) {
  TempDir dir;
  const std::string file =
      dir.write_file("three.svg", solid_svg(8, 4, "#00ff00") + solid_svg(6, 3, "#0000ff", 0.5) +
                                      "\n" + solid_svg(8, 4, "#ff0000") + "\n");
  // Blocks of 7 bytes cut through tags, while a block of 4096 can carry the end of one document
  // and the start of the next.
  for (const char *blocksize : {"7", "4096"}) {
    CapturePipeline p("filesrc blocksize=" + std::string(blocksize) + " location=" + file +
                      " ! rsvgdec");
    ASSERT_EQ(p.play_to_end(), "") << blocksize;
    const auto frames = p.buffers();
    ASSERT_EQ(frames.size(), 3u) << blocksize;
    EXPECT_EQ(caps_int(frames[0].get(), "width"), 8);
    EXPECT_EQ(caps_int(frames[1].get(), "width"), 6);
    EXPECT_EQ(caps_int(frames[1].get(), "height"), 3);
    EXPECT_EQ(caps_int(frames[2].get(), "width"), 8);
    EXPECT_EQ(pixel(frames[0].get(), 8, 7, 3), (std::vector<int>{0, 255, 0, 255}));
    const std::vector<int> faint = pixel(frames[1].get(), 6, 2, 1);
    // Blue stays at 255 although the opacity is half: the colour is not multiplied by alpha. Alpha
    // itself is 0.5 * 255 = 127.5, hence the tolerance of 1.
    EXPECT_EQ(faint[0], 255);
    EXPECT_NEAR(faint[3], 128, 1);
    EXPECT_EQ(pixel(frames[2].get(), 8, 0, 0), (std::vector<int>{0, 0, 255, 255}));
  }
}

TEST(RsvgDec, AutoPluggingPicksItForSvgFiles) {
  TempDir dir;
  const std::string file = dir.write_file("halves.svg", halves_svg());
  // The pipeline names no SVG element, so a frame of the right size and colour shows that a
  // decoder was found from the file alone.
  CapturePipeline p("filesrc location=" + file + " ! decodebin2");
  ASSERT_EQ(p.play_to_end(), "");
  const auto frames = p.buffers();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(caps_int(frames[0].get(), "width"), 20);
  EXPECT_EQ(pixel(frames[0].get(), 20, 15, 5), (std::vector<int>{255, 0, 0, 255}));
}

// The content is a std::string because some cases build their document at run time; the error is
// only a part of the text expected.
struct BadCase {
  const char *name;
  std::string content;
  const char *error;
};

class RsvgDecErrorTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(RsvgDecErrorTest, StopsWithAnError) {
  const BadCase &c = GetParam();
  TempDir dir;
  const std::string file = dir.write_file("bad.svg", c.content);
  CapturePipeline p("filesrc location=" + file + " ! rsvgdec");
  const std::string error = p.play_to_end();
  // A run without an error gives an empty string, in which the text is not found, so a document
  // that decodes also fails here.
  EXPECT_NE(error.find(c.error), std::string::npos) << error;
}

// The 40000 x 2 document has only 80,000 pixels, so its width is what gets it refused. At 30000 x
// 30000 there are 900 million pixels, or 3.6 billion bytes at four a pixel, more than a 32-bit int
// holds.
INSTANTIATE_TEST_SUITE_P(
    Documents, RsvgDecErrorTest,
    ::testing::Values(
        BadCase{"NotXml", "<svg width=\"3\" <<<", "Could not decode the SVG document."},
        BadCase{"NoSize", "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect/></svg>",
                "The SVG document has no size."},
        BadCase{"TooWide", solid_svg(40000, 2, "red"), "The SVG document is too large."},
        BadCase{"TooManyPixels", solid_svg(30000, 30000, "red"), "The SVG document is too large."},
        // A good document before the broken one still comes out; the error follows.
        BadCase{"BrokenSecond", halves_svg() + "<svg><g></svg>",
                "Could not decode the SVG document."}),
    pmf::test::CaseName());

TEST(RsvgModule, RegistersBothElements) {
  struct Row {
    const char *name;
    const char *longname;
    guint rank;
  };
  for (const Row &row :
       {Row{"rsvgoverlay", "RSVG overlay", 0}, Row{"rsvgdec", "SVG image decoder", 256}}) {
    PmfElementFactory *factory = pmf_element_factory_find(row.name);
    ASSERT_NE(factory, nullptr) << row.name;
    EXPECT_STREQ(pmf_element_factory_get_longname(factory), row.longname);
    EXPECT_EQ(pmf_plugin_feature_get_rank(PMF_PLUGIN_FEATURE(factory)), row.rank);
    // The lookup hands over a reference, which is given back once the name and rank have been
    // read.
    pmf_object_unref(PMF_OBJECT(factory));
  }
  PmfPlugin *plugin = pmf_registry_find_plugin(pmf_registry_get_default(), "rsvg");
  ASSERT_NE(plugin, nullptr);
  EXPECT_STREQ(pmf_plugin_get_description(plugin), "RSVG plugin library");
  pmf_object_unref(PMF_OBJECT(plugin));
}

}  // namespace
}  // namespace pmf::rsvg::test
