// SVG documents over memory: sizes, rendering to straight-alpha BGRA, the drawing composited
// over frames, and cutting a byte stream into documents.

#include "plugins-teskor/ext/rsvg/rsvg_document.h"

#include "tests/plugins-teskor/ext/rsvg/svg_samples.h"
#include "tests/support/pmf_case_name.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace pmf::rsvg::test {
namespace {

std::span<const std::uint8_t> bytes_of(const std::string &s) {
  return {reinterpret_cast<const std::uint8_t *>(s.data()), s.size()};
}

HandlePtr load(const std::string &svg) {
  std::string error;
  HandlePtr handle = load_document(bytes_of(svg), &error);
  EXPECT_TRUE(handle) << error;
  return handle;
}

using Pixel = std::array<int, 4>;  // blue, green, red, alpha

Pixel pixel_at(const std::vector<std::uint8_t> &data, int stride, int x, int y) {
  const std::uint8_t *p = data.data() + y * stride + x * 4;
  return {p[0], p[1], p[2], p[3]};
}

void expect_near(const Pixel &got, const Pixel &want, int tolerance, const char *where) {
  for (int c = 0; c < 4; c++) {
    EXPECT_NEAR(got[c], want[c], tolerance) << where << " component " << c;
  }
}

struct SizeCase {
  const char *name;
  const char *svg;
  int width, height;  // 0: no size
};

class DocumentSizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(DocumentSizeTest, GivesTheSizeInPixels) {
  const SizeCase &c = GetParam();
  HandlePtr handle = load(c.svg);
  ASSERT_TRUE(handle);
  const std::optional<PixelSize> size = document_size(handle.get());
  if (c.width == 0) {
    EXPECT_FALSE(size.has_value());
    return;
  }
  ASSERT_TRUE(size.has_value());
  EXPECT_EQ(size->width, c.width);
  EXPECT_EQ(size->height, c.height);
}

constexpr const char *kNs = "xmlns=\"http://www.w3.org/2000/svg\"";

INSTANTIATE_TEST_SUITE_P(
    Sizes, DocumentSizeTest,
    ::testing::Values(
        SizeCase{"Pixels", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"48\"/>",
                 64, 48},
        // Fractions round up; one inch is 90 pixels.
        SizeCase{"FractionRoundsUp",
                 "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10.2\" height=\"3.5\"/>", 11,
                 4},
        SizeCase{"Inches",
                 "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1in\" height=\"2in\"/>", 90,
                 180},
        SizeCase{"ViewBoxOnly", "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 30 20\"/>",
                 30, 20},
        SizeCase{"NoSize", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>", 0, 0},
        SizeCase{"ZeroWidth",
                 "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"0\" height=\"5\"/>", 0, 0}),
    pmf::test::CaseName());

TEST(RenderBgra, WritesStraightAlphaInBlueGreenRedOrder) {
  // An opaque picture of two halves, and one colour at half opacity, whose straight alpha
  // keeps the full colour.
  HandlePtr halves = load(halves_svg());
  std::vector<std::uint8_t> data(20 * 4 * 10, 0x55);
  ASSERT_TRUE(render_bgra(halves.get(), 20, 10, data.data(), 20 * 4));
  expect_near(pixel_at(data, 80, 2, 5), {0, 0, 255, 255}, 0, "red half");
  expect_near(pixel_at(data, 80, 17, 5), {255, 0, 0, 255}, 0, "blue half");

  HandlePtr half = load(solid_svg(4, 4, "#40c080", 0.5));
  std::vector<std::uint8_t> faint(4 * 4 * 4, 0x55);
  ASSERT_TRUE(render_bgra(half.get(), 4, 4, faint.data(), 16));
  expect_near(pixel_at(faint, 16, 1, 1), {0x80, 0xc0, 0x40, 128}, 2, "half opacity");

  // Stretched to twice the width, and into rows longer than the picture: the padding stays.
  std::vector<std::uint8_t> wide(48 * 10, 0x55);
  ASSERT_TRUE(render_bgra(halves.get(), 10, 10, wide.data(), 48));
  expect_near(pixel_at(wide, 48, 1, 1), {0, 0, 255, 255}, 0, "squeezed red");
  expect_near(pixel_at(wide, 48, 8, 1), {255, 0, 0, 255}, 0, "squeezed blue");
  EXPECT_EQ(wide[40], 0x55);
}

TEST(RenderBgra, LeavesUncoveredPixelsTransparent) {
  HandlePtr handle = load(std::string("<svg ") + kNs +
                          " width=\"8\" height=\"8\"><rect width=\"4\" height=\"8\" "
                          "fill=\"white\"/></svg>");
  std::vector<std::uint8_t> data(8 * 8 * 4, 0x55);
  ASSERT_TRUE(render_bgra(handle.get(), 8, 8, data.data(), 32));
  expect_near(pixel_at(data, 32, 1, 1), {255, 255, 255, 255}, 0, "covered");
  expect_near(pixel_at(data, 32, 6, 1), {0, 0, 0, 0}, 0, "uncovered");
}

// A frame of |width| x |height| BGRA pixels all equal to |fill|.
std::vector<std::uint8_t> frame_of(int width, int height, Pixel fill) {
  std::vector<std::uint8_t> f(static_cast<size_t>(width) * height * 4);
  for (size_t i = 0; i < f.size(); i += 4)
    for (int c = 0; c < 4; c++)
      f[i + c] = static_cast<std::uint8_t>(fill[c]);
  return f;
}

TEST(Overlay, DrawsInsideItsPlacementOnly) {
  HandlePtr handle = load(halves_svg());
  // Placed at (-5, 2) at 20 x 10 on a 12 x 8 frame: columns 0..4 red, 5..11 blue (the red
  // half reaches x = 4 and the blue one x = 14), rows 2..7.
  const Overlay overlay = Overlay::render(handle.get(), {-5, 2, 20, 10}, 12, 8);
  ASSERT_FALSE(overlay.empty());
  std::vector<std::uint8_t> frame = frame_of(12, 8, {10, 20, 30, 99});
  overlay.blend(frame.data(), 48, false);
  expect_near(pixel_at(frame, 48, 0, 2), {0, 0, 255, 99}, 0, "red, padding byte kept");
  expect_near(pixel_at(frame, 48, 4, 7), {0, 0, 255, 99}, 0, "red corner");
  expect_near(pixel_at(frame, 48, 5, 2), {255, 0, 0, 99}, 0, "blue");
  expect_near(pixel_at(frame, 48, 11, 7), {255, 0, 0, 99}, 0, "blue corner");
  expect_near(pixel_at(frame, 48, 0, 1), {10, 20, 30, 99}, 0, "above the placement");

  EXPECT_TRUE(Overlay::render(handle.get(), {12, 0, 20, 10}, 12, 8).empty());
  EXPECT_TRUE(Overlay::render(handle.get(), {-20, 0, 20, 10}, 12, 8).empty());
  EXPECT_TRUE(Overlay::render(handle.get(), {0, 0, 0, 10}, 12, 8).empty());
  // Sides at the ends of the int range neither overflow nor allocate the whole placement.
  EXPECT_TRUE(Overlay::render(handle.get(), {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, 12, 8).empty());
  const Overlay huge = Overlay::render(handle.get(), {-1000, -1000, INT_MAX, INT_MAX}, 12, 8);
  EXPECT_FALSE(huge.empty());
}

struct BlendCase {
  const char *name;
  bool has_alpha;
  Pixel frame;
  double opacity;
  Pixel want;
};

class OverlayBlendTest : public ::testing::TestWithParam<BlendCase> {};

// White at the given opacity over one frame pixel.
TEST_P(OverlayBlendTest, CompositesOver) {
  const BlendCase &c = GetParam();
  HandlePtr handle = load(solid_svg(2, 2, "white", c.opacity));
  const Overlay overlay = Overlay::render(handle.get(), {0, 0, 2, 2}, 2, 2);
  std::vector<std::uint8_t> frame = frame_of(2, 2, c.frame);
  overlay.blend(frame.data(), 8, c.has_alpha);
  expect_near(pixel_at(frame, 8, 1, 1), c.want, 1, c.name);
}

INSTANTIATE_TEST_SUITE_P(
    Blends, OverlayBlendTest,
    ::testing::Values(
        BlendCase{"OpaqueOverBgrx", false, {0, 0, 0, 7}, 1.0, {255, 255, 255, 7}},
        BlendCase{"HalfOverBgrx", false, {0, 100, 200, 7}, 0.5, {128, 178, 228, 7}},
        BlendCase{"HalfOverOpaqueBgra", true, {0, 100, 200, 255}, 0.5, {128, 178, 228, 255}},
        // Over a transparent pixel the drawing's own colour and alpha come out.
        BlendCase{"HalfOverTransparent", true, {0, 100, 200, 0}, 0.5, {255, 255, 255, 128}},
        // Half over half: alpha 0.75, colour (0.5 white + 0.25 frame) / 0.75.
        BlendCase{"HalfOverHalf", true, {0, 0, 0, 128}, 0.5, {170, 170, 170, 191}},
        BlendCase{"Transparent", true, {1, 2, 3, 4}, 0.0, {1, 2, 3, 4}}),
    pmf::test::CaseName());

// What a queue yields when |stream| arrives in pieces of |chunk| bytes and then ends: the
// width of each document taken, then -1 for a rest that did not load.
std::vector<int> split(const std::string &stream, size_t chunk, size_t limit = 1 << 20) {
  DocumentQueue queue(limit);
  std::vector<int> widths;
  auto take = [&](HandlePtr handle) {
    const std::optional<PixelSize> size = document_size(handle.get());
    widths.push_back(size ? size->width : 0);
  };
  for (size_t at = 0; at < stream.size(); at += chunk) {
    EXPECT_TRUE(queue.push(bytes_of(stream.substr(at, chunk))));
    while (HandlePtr handle = queue.next())
      take(std::move(handle));
  }
  bool had_rest = false;
  std::string error;
  if (HandlePtr handle = queue.finish(&had_rest, &error))
    take(std::move(handle));
  else if (had_rest)
    widths.push_back(-1);
  EXPECT_EQ(queue.size(), 0u);
  return widths;
}

std::string doc(int width, const std::string &inner = "") {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) +
         "\" height=\"5\">" + inner + "</svg>";
}

struct SplitCase {
  const char *name;
  std::string stream;
  std::vector<int> widths;
};

class DocumentQueueTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(DocumentQueueTest, CutsTheStreamIntoDocuments) {
  const SplitCase &c = GetParam();
  for (size_t chunk : {c.stream.size(), size_t{1}, size_t{7}}) {
    EXPECT_EQ(split(c.stream, chunk), c.widths) << "pieces of " << chunk;
  }
}

const std::string kNested =
    "<svg x=\"1\" width=\"2\" height=\"2\"><rect width=\"1\" height=\"1\"/></svg>";

INSTANTIATE_TEST_SUITE_P(
    Streams, DocumentQueueTest,
    ::testing::Values(
        SplitCase{"One", doc(3), {3}},
        SplitCase{"ThreeInARow",
                  "<?xml version=\"1.0\"?>" + doc(3) + "\n" + doc(4) + doc(5) + "\n\n",
                  {3, 4, 5}},
        SplitCase{"DeclarationsBetween",
                  "<?xml version=\"1.0\"?>" + doc(3) + "\n <?xml version=\"1.0\"?>" + doc(4) +
                      "\n<?xml version=\"1.0\"?>\n" + doc(5),
                  {3, 4, 5}},
        SplitCase{
            "EndTagWithSpace",
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"6\" height=\"2\"></svg \n>" + doc(7),
            {6, 7}},
        SplitCase{"NestedSvg", doc(8, kNested) + doc(9, kNested), {8, 9}},
        SplitCase{"SelfClosingNested", doc(8, "<svg width=\"1\" height=\"1\"/>") + doc(9), {8, 9}},
        // An end tag in a comment is tried, fails to load and is passed over.
        SplitCase{"EndTagInComment", doc(10, "<!-- </svg> -->") + doc(11), {10, 11}},
        SplitCase{"LookalikeTags", doc(12, "<svgx/><text>&lt;/svgx&gt;</text>"), {12}},
        SplitCase{"TruncatedLast",
                  doc(3) + "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\"",
                  {3, -1}},
        SplitCase{"Garbage", "not an svg document", {-1}},
        SplitCase{"WhiteSpaceOnly", " \n\t\r\n", {}}, SplitCase{"Empty", "", {}}),
    pmf::test::CaseName());

TEST(DocumentQueue, RefusesBytesBeyondItsLimit) {
  DocumentQueue queue(16);
  const std::string head = "<svg width=\"1\"";
  EXPECT_TRUE(queue.push(bytes_of(head)));
  EXPECT_FALSE(queue.push(bytes_of(std::string(" height=\"1\"/>"))));
  EXPECT_EQ(queue.size(), head.size());
}

TEST(DocumentQueue, StopsTryingStrayEndTagsAndEndsWithTheStream) {
  // Many stray end tags in a comment: loading is tried a bounded number of times, and the
  // document still comes out whole at the end.
  std::string comment = "<!--";
  for (int i = 0; i < 5000; i++)
    comment += "</svg>";
  comment += "-->";
  EXPECT_EQ(split(doc(13, comment), 1 << 20), std::vector<int>{13});
}

}  // namespace
}  // namespace pmf::rsvg::test
