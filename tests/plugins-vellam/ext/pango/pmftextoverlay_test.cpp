// textoverlay in real pipelines: where the text lands for every alignment, even and odd
// picture sizes, every format it blends into, timed text from the subtitle parser, "silent".
#include <gtest/gtest.h>
#include <pmf/pmf.h>
#include <pmf/video/video.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/pmf_test_capture.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::pango::test {
namespace {

using Frame = std::vector<std::uint8_t>;

std::string caps_text(PmfVideoFormat format, int width, int height, int fps = 10) {
  PmfCaps *caps = pmf_video_format_new_caps(format, width, height, fps, 1, 1, 1);
  gchar *text = pmf_caps_to_string(caps);
  std::string out = text;
  g_free(text);
  pmf_caps_unref(caps);
  return out;
}

// The frames of "videotestsrc ! CAPS [! textoverlay OVERLAY]" (red pictures, so that white
// text and its black outline both show in every component).
std::vector<Frame> run_frames(const std::string &upstream) {
  pmf::test::CapturePipeline pipeline(upstream);
  EXPECT_EQ(pipeline.play_to_end(), "");
  std::vector<Frame> frames;
  for (const auto &buffer : pipeline.buffers())
    frames.emplace_back(PMF_BUFFER_DATA(buffer.get()),
                        PMF_BUFFER_DATA(buffer.get()) + PMF_BUFFER_SIZE(buffer.get()));
  return frames;
}

std::string source(PmfVideoFormat format, int width, int height, int frames) {
  return "videotestsrc pattern=red num-buffers=" + std::to_string(frames) + " ! " +
         caps_text(format, width, height);
}

// The pixels where two frames differ in any component: their bounding box, and whether any.
struct Box {
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;  // inclusive
  bool empty() const { return x1 < 0; }
  void add(int x, int y) {
    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
  }
};

Box changed_pixels(const Frame &a, const Frame &b, PmfVideoFormat format, int width, int height,
                   int components = 4) {
  Box box;
  for (int c = 0; c < components; ++c) {
    const int cw = pmf_video_format_get_component_width(format, c, width);
    const int ch = pmf_video_format_get_component_height(format, c, height);
    if (!cw || !ch)
      continue;
    const int off = pmf_video_format_get_component_offset(format, c, width, height);
    const int rs = pmf_video_format_get_row_stride(format, c, width);
    const int ps = pmf_video_format_get_pixel_stride(format, c);
    const int hs = (width + cw - 1) / cw, vs = (height + ch - 1) / ch;
    for (int sy = 0; sy < ch; ++sy)
      for (int sx = 0; sx < cw; ++sx) {
        const std::size_t at = std::size_t(off + sy * rs + sx * ps);
        if (a[at] == b[at])
          continue;
        // Every pixel of the sample's block.
        box.add(sx * hs, sy * vs);
        box.add(std::min(width - 1, sx * hs + hs - 1), std::min(height - 1, sy * vs + vs - 1));
      }
  }
  return box;
}

struct Alignment {
  const char *halign, *valign;
  int width, height;
};

void PrintTo(const Alignment &a, std::ostream *os) {
  *os << a.halign << "_" << a.valign << "_" << a.width << "x" << a.height;
}

class TextOverlayAlignment : public ::testing::TestWithParam<Alignment> {};

// Each alignment puts the text where it says, inside the frame, and changes nothing outside
// the text's box: the changed luma box, widened to the chroma blocks it touches, holds every
// changed sample.
TEST_P(TextOverlayAlignment, TextLandsWhereAligned) {
  const Alignment &a = GetParam();
  const int w = a.width, h = a.height, pad = 25;
  const std::string src = source(PMF_VIDEO_FORMAT_I420, w, h, 1);
  const auto plain = run_frames(src);
  const auto text =
      run_frames(src + " ! textoverlay text=\"Hgj <b>Text</b>\" halignment=" + a.halign +
                 " valignment=" + a.valign);
  ASSERT_EQ(plain.size(), 1u);
  ASSERT_EQ(text.size(), 1u);
  const Box luma = changed_pixels(plain[0], text[0], PMF_VIDEO_FORMAT_I420, w, h, 1);
  const Box all = changed_pixels(plain[0], text[0], PMF_VIDEO_FORMAT_I420, w, h);
  ASSERT_FALSE(luma.empty());
  EXPECT_GE(all.x0, luma.x0 - 1);
  EXPECT_GE(all.y0, luma.y0 - 1);
  EXPECT_LE(all.x1, luma.x1 + 1);
  EXPECT_LE(all.y1, luma.y1 + 1);
  EXPECT_LT(all.x1, w);
  EXPECT_LT(all.y1, h);
  const std::string halign = a.halign, valign = a.valign;
  if (halign == "left") {
    EXPECT_GE(luma.x0, pad);
    EXPECT_LE(luma.x0, pad + 8);
  } else if (halign == "right") {
    EXPECT_LT(luma.x1, w - pad);
    EXPECT_GE(luma.x1, w - pad - 8);
  } else {
    EXPECT_NEAR(luma.x0 + luma.x1, w - 1, 8);
  }
  if (valign == "top") {
    EXPECT_GE(luma.y0, pad);
    EXPECT_LE(luma.y0, pad + 12);
  } else if (valign == "bottom") {
    EXPECT_LT(luma.y1, h - pad);
    EXPECT_GE(luma.y1, h - pad - 12);
  } else {
    // The baseline sits "ypad" above the bottom: the descenders of "gj" reach below it.
    EXPECT_LT(luma.y0, h - pad);
    EXPECT_GE(luma.y1, h - pad);
  }
}

std::vector<Alignment> alignments() {
  std::vector<Alignment> out;
  for (auto [w, h] : {std::pair{640, 480}, std::pair{639, 479}})
    for (const char *ha : {"left", "center", "right"})
      for (const char *va : {"top", "baseline", "bottom"})
        out.push_back({ha, va, w, h});
  return out;
}

INSTANTIATE_TEST_SUITE_P(All, TextOverlayAlignment, ::testing::ValuesIn(alignments()));

class TextOverlayFormat : public ::testing::TestWithParam<PmfVideoFormat> {};

// Every format takes the text in place, at an odd size, where I420 shows it (within the
// chroma blocks), and text that does not fit the frame is cut off at its edges.
TEST_P(TextOverlayFormat, BlendsInPlaceLikeI420) {
  const PmfVideoFormat format = GetParam();
  const int w = 161, h = 121;
  const std::string overlay = " ! textoverlay text=\"Wide text over odd frames\" halignment=left";
  const auto reference_plain = run_frames(source(PMF_VIDEO_FORMAT_I420, w, h, 1));
  const auto reference_text = run_frames(source(PMF_VIDEO_FORMAT_I420, w, h, 1) + overlay);
  const auto plain = run_frames(source(format, w, h, 1));
  const auto text = run_frames(source(format, w, h, 1) + overlay);
  ASSERT_EQ(plain.size(), 1u);
  ASSERT_EQ(text.size(), 1u);
  ASSERT_EQ(text[0].size(), size_t(pmf_video_format_get_size(format, w, h)));
  const Box expected =
      changed_pixels(reference_plain[0], reference_text[0], PMF_VIDEO_FORMAT_I420, w, h, 1);
  const Box got = changed_pixels(plain[0], text[0], format, w, h);
  ASSERT_FALSE(got.empty());
  EXPECT_NEAR(got.x0, expected.x0, 2);
  EXPECT_NEAR(got.y0, expected.y0, 2);
  EXPECT_NEAR(got.x1, expected.x1, 2);
  EXPECT_NEAR(got.y1, expected.y1, 2);
}

INSTANTIATE_TEST_SUITE_P(All, TextOverlayFormat,
                         ::testing::Values(PMF_VIDEO_FORMAT_I420, PMF_VIDEO_FORMAT_YV12,
                                           PMF_VIDEO_FORMAT_AYUV, PMF_VIDEO_FORMAT_UYVY,
                                           PMF_VIDEO_FORMAT_YUY2, PMF_VIDEO_FORMAT_xRGB,
                                           PMF_VIDEO_FORMAT_RGBx, PMF_VIDEO_FORMAT_xBGR,
                                           PMF_VIDEO_FORMAT_BGRx, PMF_VIDEO_FORMAT_ARGB,
                                           PMF_VIDEO_FORMAT_RGBA, PMF_VIDEO_FORMAT_ABGR,
                                           PMF_VIDEO_FORMAT_BGRA),
                         [](const ::testing::TestParamInfo<PmfVideoFormat> &param_info) {
                           return std::to_string(int(param_info.param));
                         });

// Text from the subtitle parser shows on the frames inside each cue's span and nowhere else,
// and "silent" draws nothing.
TEST(TextOverlay, TimedTextShowsInsideItsSpan) {
  pmf::test::TempDir dir;
  const std::string srt = dir.write_file("cues.srt",
                                         "1\n00:00:00,500 --> 00:00:01,000\nfirst & <i>one</i>\n\n"
                                         "2\n00:00:02,000 --> 00:00:02,300\nsecond\n\n");
  const int w = 160, h = 120;
  const std::string video = source(PMF_VIDEO_FORMAT_I420, w, h, 30);
  const auto plain = run_frames(video);
  const std::string text_branch = " filesrc location=\"" + srt + "\" ! subparse ! o.text_sink ";
  const auto text = run_frames(video + " ! o.video_sink" + text_branch + "textoverlay name=o");
  ASSERT_EQ(plain.size(), 30u);
  ASSERT_EQ(text.size(), 30u);
  for (int i = 0; i < 30; ++i) {
    const bool inside = (i >= 5 && i < 10) || (i >= 20 && i < 23);
    EXPECT_EQ(plain[i] != text[i], inside) << "frame " << i;
  }
  const auto silent =
      run_frames(video + " ! o.video_sink" + text_branch + "textoverlay name=o silent=true");
  ASSERT_EQ(silent.size(), 30u);
  for (int i = 0; i < 30; ++i) {
    EXPECT_EQ(plain[i], silent[i]) << "frame " << i;
  }
}

// Played again after READY, as a program shows one text after another: the pads keep the caps
// they had, and the overlay still blends into those frames.
TEST(TextOverlay, PlaysAgainAfterReady) {
  for (const char *downstream : {"", " ! ffmpegcolorspace ! video/x-raw-rgb"}) {
    SCOPED_TRACE(downstream);
    pmf::test::CapturePipeline pipeline(source(PMF_VIDEO_FORMAT_I420, 160, 120, 3) +
                                        " ! textoverlay text=again" + downstream);
    EXPECT_EQ(pipeline.play_to_end(), "");
    const std::size_t first = pipeline.buffers().size();
    EXPECT_EQ(first, 3u);
    ASSERT_EQ(pmf_element_set_state(pipeline.pipeline(), PMF_STATE_READY),
              PMF_STATE_CHANGE_SUCCESS);
    EXPECT_EQ(pipeline.play_to_end(), "");
    EXPECT_GT(pipeline.buffers().size(), 0u);
  }
}

TEST(TextOverlay, AlignmentsSetByStringOrNick) {
  PmfElement *overlay = pmf_element_factory_make("textoverlay", nullptr);
  ASSERT_NE(overlay, nullptr);
  g_object_set(overlay, "halign", "right", "valign", "top", nullptr);
  gint halignment, valignment;
  gchar *halign;
  g_object_get(overlay, "halignment", &halignment, "valignment", &valignment, "halign", &halign,
               nullptr);
  EXPECT_EQ(halignment, 2);  // right
  EXPECT_EQ(valignment, 2);  // top
  EXPECT_STREQ(halign, "right");
  g_free(halign);
  pmf_object_unref(overlay);
}

}  // namespace
}  // namespace pmf::pango::test
