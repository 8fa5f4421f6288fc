// "cairorender" in real pipelines: raw frames to PDF (one page per frame, checked with
// pdfinfo and pdftoppm), PostScript and SVG; 24-bit frames keep their colour whatever their
// padding byte holds; PNG output of raw frames is refused.

#include "tests/support/pmf_test_bytes.h"
#include "tests/support/pmf_test_launch.h"
#include "tests/support/pmf_test_program.h"
#include "tests/support/pmf_test_tempdir.h"

#include <pmf/pmf.h>

#include <gtest/gtest.h>

#include <string>

namespace pmf::cairo::test {
namespace {

using pmf::test::LaunchPipeline;
using pmf::test::TempDir;

constexpr const char *kBgrx =
    "video/x-raw-rgb,bpp=32,depth=24,endianness=4321,red_mask=(int)0x0000ff00,"
    "green_mask=(int)0x00ff0000,blue_mask=(int)0xff000000,width=32,height=24";

std::string render_to(const std::string &out_caps, const std::string &file, int frames = 3) {
  return "videotestsrc num-buffers=" + std::to_string(frames) + " ! " + kBgrx +
         " ! cairorender ! " + out_caps + " ! filesink name=sink location=" + file;
}

TEST(CairoRender, WritesOnePdfPagePerFrame) {
  TempDir dir;
  const std::string pdf = dir.path("out.pdf");
  LaunchPipeline p(render_to("application/pdf", pdf, 3));
  ASSERT_EQ(p.play_to_end(), "");
  const auto info = pmf::test::run_program({PMF_TEST_PDFINFO, pdf}, {});
  ASSERT_EQ(info.exit_status, 0) << info.err;
  EXPECT_TRUE(
      g_regex_match_simple("^Pages: +3$", info.out.c_str(), G_REGEX_MULTILINE, GRegexMatchFlags(0)))
      << info.out;
  EXPECT_TRUE(g_regex_match_simple("^Page size: +32 x 24 pts$", info.out.c_str(), G_REGEX_MULTILINE,
                                   GRegexMatchFlags(0)))
      << info.out;
}

TEST(CairoRender, WritesPostScriptAndSvgDocuments) {
  const struct {
    const char *caps;
    const char *start;
    const char *end;
  } cases[] = {{"application/postscript", "%!PS-Adobe", "%%EOF\n"},
               {"image/svg+xml", "<?xml", "</svg>\n"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.caps);
    TempDir dir;
    const std::string file = dir.path("out");
    LaunchPipeline p(render_to(c.caps, file, 2));
    ASSERT_EQ(p.play_to_end(), "");
    const auto bytes = pmf::test::read_file(file);
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_EQ(text.rfind(c.start, 0), 0u);
    // The document's end is written at end of stream.
    ASSERT_GE(text.size(), std::string(c.end).size());
    EXPECT_EQ(text.substr(text.size() - std::string(c.end).size()), c.end);
  }
}

// A red 24-bit frame whose padding bytes are 0 stays red on the page (read as alpha, the 0
// would leave the page blank).
TEST(CairoRender, KeepsTheColourOf24BitFramesWhateverThePaddingHolds) {
  TempDir dir;
  std::string frame;
  for (int i = 0; i < 32 * 24; i++)
    frame += std::string("\x00\x00\xff\x00", 4);
  const std::string raw = dir.write_file("red.raw", frame);
  const std::string pdf = dir.path("red.pdf");
  LaunchPipeline p("filesrc location=" + raw +
                   " ! videoparse format=bgrx width=32 height=24 ! cairorender ! "
                   "application/pdf ! filesink name=sink location=" +
                   pdf);
  ASSERT_EQ(p.play_to_end(), "");
  const auto run = pmf::test::run_program(
      {PMF_TEST_PDFTOPPM, "-r", "72", "-singlefile", pdf, dir.path("page")}, {});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const auto ppm = pmf::test::read_file(dir.path("page.ppm"));
  const std::string header = "P6\n32 24\n255\n";
  ASSERT_EQ(ppm.size(), header.size() + 32 * 24 * 3);
  EXPECT_EQ(std::string(ppm.begin(), ppm.begin() + header.size()), header);
  const std::size_t middle = header.size() + (12 * 32 + 16) * 3;
  EXPECT_EQ(ppm[middle], 255);
  EXPECT_EQ(ppm[middle + 1], 0);
  EXPECT_EQ(ppm[middle + 2], 0);
}

TEST(CairoRender, RefusesPngOutputOfRawFrames) {
  TempDir dir;
  LaunchPipeline p(render_to("image/png", dir.path("out.png"), 1));
  EXPECT_NE(p.play_to_end(), "");
}

}  // namespace
}  // namespace pmf::cairo::test
