// What the kovarlu effects keep whatever their seed, between test pads: edgetv turns a flat
// picture black, quarktv and streaktv give a still picture back, dicetv's cells are turned
// copies of the input's cells, revtv keeps black black.
#include <gtest/gtest.h>
#include <pmf/video/video.h>

#include "tests/support/pmf_test_harness.h"

#include <string>
#include <vector>

namespace pmf::kovarlu::test {
namespace {

using Picture = std::vector<guint8>;

constexpr PmfVideoFormat kFormats[] = {PMF_VIDEO_FORMAT_BGRx, PMF_VIDEO_FORMAT_RGBx,
                                       PMF_VIDEO_FORMAT_xBGR, PMF_VIDEO_FORMAT_xRGB};

// A picture of |width| x |height| in |format| whose pixel (x, y) has the colour |colour|(x, y)
// (0xRRGGBB); the byte that is no colour is 0.
template <typename Colour>
Picture picture(PmfVideoFormat format, int width, int height, Colour colour) {
  Picture bytes(static_cast<std::size_t>(width) * height * 4, 0);
  int offsets[3];
  for (int c = 0; c < 3; ++c)
    offsets[c] = pmf_video_format_get_component_offset(format, c, width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const guint32 rgb = colour(x, y);
      guint8 *p = &bytes[(static_cast<std::size_t>(y) * width + x) * 4];
      p[offsets[0]] = static_cast<guint8>(rgb >> 16);
      p[offsets[1]] = static_cast<guint8>(rgb >> 8);
      p[offsets[2]] = static_cast<guint8>(rgb);
    }
  }
  return bytes;
}

// A picture where nearly every pixel differs from its neighbours.
guint32 busy(int x, int y) {
  return static_cast<guint32>((x * 37 + y * 101) * 2654435761u) & 0xffffff;
}

// |effect| (a factory name) with |properties| set, fed |frames| of |format|; what it pushed.
std::vector<Picture> apply(const char *effect,
                           std::initializer_list<std::pair<const char *, int>> properties,
                           PmfVideoFormat format, int width, int height,
                           const std::vector<Picture> &frames) {
  pmf::test::CheckedElement element(effect);
  for (const auto &[name, value] : properties) {
    GValue v = G_VALUE_INIT;
    g_value_init(&v, G_TYPE_INT);
    g_value_set_int(&v, value);
    GParamSpec *spec = g_object_class_find_property(G_OBJECT_GET_CLASS(element.element()), name);
    EXPECT_NE(spec, nullptr) << name;
    GValue converted = G_VALUE_INIT;
    g_value_init(&converted, spec->value_type);
    EXPECT_TRUE(g_value_transform(&v, &converted)) << name;
    g_object_set_property(G_OBJECT(element.element()), name, &converted);
    g_value_unset(&converted);
    g_value_unset(&v);
  }
  PmfCaps *caps = pmf_video_format_new_caps(format, width, height, 25, 1, 1, 1);
  for (const Picture &frame : frames)
    EXPECT_EQ(element.push(frame.data(), frame.size(), caps), PMF_FLOW_OK);
  pmf_caps_unref(caps);
  std::vector<Picture> out;
  for (PmfBuffer *buffer : element.output())
    out.emplace_back(PMF_BUFFER_DATA(buffer), PMF_BUFFER_DATA(buffer) + PMF_BUFFER_SIZE(buffer));
  return out;
}

TEST(KovarluInvariants, EdgeTVTurnsAFlatPictureBlack) {
  for (PmfVideoFormat format : kFormats) {
    const Picture flat = picture(format, 13, 9, [](int, int) { return 0x4080c0u; });
    const auto out = apply("edgetv", {{"seed", 5}}, format, 13, 9, {flat, flat});
    ASSERT_EQ(out.size(), 2u);
    for (const Picture &frame : out)
      EXPECT_EQ(frame, Picture(flat.size(), 0)) << format;
  }
}

// A sanity check that the flat case is not trivially black: an edge lights up.
TEST(KovarluInvariants, EdgeTVLightsUpAnEdge) {
  const Picture step =
      picture(PMF_VIDEO_FORMAT_RGBx, 16, 8, [](int x, int) { return x < 8 ? 0u : 0xffffffu; });
  const auto out = apply("edgetv", {}, PMF_VIDEO_FORMAT_RGBx, 16, 8, {step});
  ASSERT_EQ(out.size(), 1u);
  // The block right of the edge, in every component; the blocks beside it stay black.
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(out[0][(8) * 4 + c], 255) << c;
    EXPECT_EQ(out[0][(4) * 4 + c], 0) << c;
    EXPECT_EQ(out[0][(12) * 4 + c], 0) << c;
  }
}

TEST(KovarluInvariants, QuarkTVAndStreakTVGiveAStillPictureBack) {
  struct Case {
    const char *effect;
    std::initializer_list<std::pair<const char *, int>> properties;
  };
  const Case cases[] = {
      {"quarktv", {{"planes", 4}, {"seed", 1}}},
      {"quarktv", {{"planes", 64}, {"seed", 2}}},
      {"streaktv", {}},
      {"streaktv", {{"feedback", 1}}},
  };
  int turn = 0;
  for (const Case &c : cases) {
    const PmfVideoFormat format = kFormats[turn++ % 4];
    SCOPED_TRACE(std::string(c.effect) + " in format " + std::to_string(format));
    const Picture still = picture(format, 11, 7, busy);
    const auto out = apply(c.effect, c.properties, format, 11, 7, std::vector<Picture>(10, still));
    ASSERT_EQ(out.size(), 10u);
    for (const Picture &frame : out)
      EXPECT_EQ(frame, still);
  }
}

// On moving pictures the same effects mix frames: the still case is not a pass-through.
TEST(KovarluInvariants, QuarkTVAndStreakTVMixTheLastFrames) {
  const Picture dark = picture(PMF_VIDEO_FORMAT_BGRx, 8, 8, [](int, int) { return 0u; });
  const Picture light = picture(PMF_VIDEO_FORMAT_BGRx, 8, 8, [](int, int) { return 0xfcfcfcu; });
  const auto streaks =
      apply("streaktv", {}, PMF_VIDEO_FORMAT_BGRx, 8, 8, {dark, dark, dark, light});
  ASSERT_EQ(streaks.size(), 4u);
  EXPECT_EQ(streaks[3][0], 0xfc / 4);  // a quarter of the light frame
  const auto quarks = apply("quarktv", {{"planes", 2}}, PMF_VIDEO_FORMAT_BGRx, 8, 8, {dark, light});
  ASSERT_EQ(quarks.size(), 2u);
  int from_light = 0;
  for (std::size_t i = 0; i < quarks[1].size(); i += 4)
    from_light += quarks[1][i] == 0xfc;
  EXPECT_GT(from_light, 0);
  EXPECT_LT(from_light, 64);
}

// Every whole cell of the output is the input's cell at the same place turned by a number of
// quarter turns, cells cut by the edges are unchanged, and some cells are turned.
TEST(KovarluInvariants, DiceTVCellsAreTurnedInputCells) {
  struct Case {
    int square_bits, width, height;
    PmfVideoFormat format;
  };
  const Case cases[] = {
      {3, 37, 21, PMF_VIDEO_FORMAT_xRGB},
      {2, 16, 12, PMF_VIDEO_FORMAT_BGRx},
      {4, 50, 33, PMF_VIDEO_FORMAT_RGBx},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.square_bits) + " bits, " + std::to_string(c.width) + "x" +
                 std::to_string(c.height));
    const Picture in = picture(c.format, c.width, c.height, busy);
    const auto out = apply("dicetv", {{"square-bits", c.square_bits}, {"seed", 11}}, c.format,
                           c.width, c.height, {in, in});
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], out[1]);  // the turns stay for the stream
    const int size = 1 << c.square_bits;
    const auto pixel = [&](const Picture &p, int x, int y) {
      return std::vector<guint8>(p.begin() + (y * c.width + x) * 4,
                                 p.begin() + (y * c.width + x) * 4 + 4);
    };
    int turned = 0;
    for (int y0 = 0; y0 < c.height; y0 += size) {
      for (int x0 = 0; x0 < c.width; x0 += size) {
        const bool whole = x0 + size <= c.width && y0 + size <= c.height;
        std::vector<int> matching;
        for (int turn = 0; turn < (whole ? 4 : 1); ++turn) {
          bool same = true;
          for (int j = 0; j < std::min(size, c.height - y0) && same; ++j) {
            for (int i = 0; i < std::min(size, c.width - x0) && same; ++i) {
              // Output (i, j) of a cell turned clockwise |turn| times.
              int sx = i, sy = j;
              for (int t = 0; t < turn; ++t) {
                const int k = sx;
                sx = sy;
                sy = size - 1 - k;
              }
              same = pixel(out[0], x0 + i, y0 + j) == pixel(in, x0 + sx, y0 + sy);
            }
          }
          if (same)
            matching.push_back(turn);
        }
        ASSERT_EQ(matching.size(), 1u) << "cell at " << x0 << "," << y0;
        turned += matching[0] != 0;
      }
    }
    EXPECT_GT(turned, 0);
  }
}

TEST(KovarluInvariants, RevTVKeepsBlackBlack) {
  int turn = 0;
  for (int line_space : {1, 6, 100}) {
    const PmfVideoFormat format = kFormats[turn++ % 4];
    const Picture black = picture(format, 19, 11, [](int, int) { return 0u; });
    const auto out =
        apply("revtv", {{"line-space", line_space}, {"gain", 200}}, format, 19, 11, {black, black});
    ASSERT_EQ(out.size(), 2u);
    for (const Picture &frame : out)
      EXPECT_EQ(frame, black) << line_space;
  }
}

// A white line rises by luma x gain / 256 rows: white with gain 8 by 7 rows.
TEST(KovarluInvariants, RevTVRaisesBrightLines) {
  const Picture white = picture(PMF_VIDEO_FORMAT_xBGR, 4, 12, [](int, int) { return 0xffffffu; });
  const auto out =
      apply("revtv", {{"line-space", 10}, {"gain", 8}}, PMF_VIDEO_FORMAT_xBGR, 4, 12, {white});
  ASSERT_EQ(out.size(), 1u);
  for (int y = 0; y < 12; ++y)
    EXPECT_EQ(out[0][y * 16 + 1], y == 3 ? 255 : 0) << y;  // line 10 drawn at row 3
}

}  // namespace
}  // namespace pmf::kovarlu::test
