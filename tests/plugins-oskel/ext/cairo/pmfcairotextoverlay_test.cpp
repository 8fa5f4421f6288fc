// "cairotextoverlay" in real pipelines and between test pads: the text lands inside the box its
// alignment, padding and shift give, on I420 and 32-bit RGB frames, nothing outside the box
// changes, the shaded box darkens the picture, and text buffers replace the property's text
// for their span.

#include "plugins-oskel/ext/cairo/cairo_text_layout.h"

#include "tests/support/pmf_test_capture.h"

#include <pmf/check/pmfcheck.h>
#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace pmf::cairo::test {
namespace {

using pmf::test::CapturePipeline;

// Checks the overlay by comparison: a pipeline built from source() plays one test frame plain, a
// second plays the same frame through the element, and changed_box() reduces the differences to a
// rectangle that can be held against expected bounds. This works because both pipelines start from
// the same source string and size. The timed text case instead links pads by hand and pushes text
// and video buffers from the test's own thread, so it controls their timestamps and order. The
// last test calls the layout and font helpers directly, without an element.
constexpr int kWidth = 160;
constexpr int kHeight = 60;

// Starts inside out, so the first differing sample sets all four edges through min and max. If
// nothing differs, x1 stays -1, which the tests read as "nothing drawn". The edges are inclusive.
struct Box {
  int x0 = kWidth, y0 = kHeight, x1 = -1, y1 = -1;
};

// The box of the samples that differ between two luma or BGRx frames.
Box changed_box(PmfBuffer *a, PmfBuffer *b, bool rgb) {
  Box box;
  // Luma rows are padded to a multiple of 4 bytes; 160 already is one, so the width serves as the
  // stride. Another kWidth may need rounding up here.
  const int stride = rgb ? kWidth * 4 : kWidth;
  for (int y = 0; y < kHeight; y++) {
    for (int x = 0; x < kWidth; x++) {
      bool differs = false;
      // For RGB this compares blue, green and red and skips the unused fourth byte. For I420 it
      // compares luma alone, so a change in chroma goes unnoticed.
      for (int c = 0; c < (rgb ? 3 : 1); c++)
        differs |= PMF_BUFFER_DATA(a)[y * stride + x * (rgb ? 4 : 1) + c] !=
                   PMF_BUFFER_DATA(b)[y * stride + x * (rgb ? 4 : 1) + c];
      if (differs) {
        box.x0 = std::min(box.x0, x);
        box.y0 = std::min(box.y0, y);
        box.x1 = std::max(box.x1, x);
        box.y1 = std::max(box.y1, y);
      }
    }
  }
  return box;
}

std::string source(bool rgb) {
  // The masks are big-endian: 0xff000000 puts blue in the first byte, then come green and red, the
  // order changed_box() counts on. One buffer is made, so at(0) is the whole output.
  return std::string("videotestsrc pattern=smpte num-buffers=1 ! ") +
         (rgb ? "video/x-raw-rgb,bpp=32,depth=24,endianness=4321,red_mask=(int)0x0000ff00,"
                "green_mask=(int)0x00ff0000,blue_mask=(int)0xff000000"
              : "video/x-raw-yuv,format=(fourcc)I420") +
         ",width=160,height=60";
}

TEST(CairoTextOverlay, DrawsInsideTheBoxOfItsPlacement) {
  for (bool rgb : {false, true}) {
    CapturePipeline plain(source(rgb));
    ASSERT_EQ(plain.play_to_end(), "");
    const struct {
      const char *properties;
      // Inclusive limits. Left and top follow from padding plus shift: 10 + 40 = 50 and 5 + 10 =
      // 15 in the second case. For right and bottom alignment the last column is 160 - 4 - 1 = 155
      // and the last row 60 - 2 - 1 = 57. The opposite edges just leave room for the text.
      int left, top, right, bottom;  // where the change must lie
    } cases[] = {
        {"halignment=left valignment=top xpad=10 ypad=5", 10, 5, 80, 35},
        {"halignment=left valignment=top xpad=10 ypad=5 deltax=40 deltay=10", 50, 15, 120, 45},
        {"halignment=right valignment=bottom xpad=4 ypad=2", 80, 20, 155, 57},
    };
    for (const auto &c : cases) {
      SCOPED_TRACE(testing::Message() << c.properties << (rgb ? " rgb" : " i420"));
      CapturePipeline p(source(rgb) + " ! cairotextoverlay text=Hi font-desc=\"Sans 16\" " +
                        c.properties);
      ASSERT_EQ(p.play_to_end(), "");
      const Box box = changed_box(plain.buffers().at(0).get(), p.buffers().at(0).get(), rgb);
      // Needed before the limits: an empty box (x0 = 160, x1 = -1) would satisfy the left and
      // right checks below.
      ASSERT_GE(box.x1, box.x0) << "nothing drawn";
      EXPECT_GE(box.x0, c.left);
      EXPECT_GE(box.y0, c.top);
      EXPECT_LE(box.x1, c.right);
      EXPECT_LE(box.y1, c.bottom);
    }
  }
}

TEST(CairoTextOverlay, TheShadedBoxDarkensThePicture) {
  CapturePipeline plain(source(false));
  ASSERT_EQ(plain.play_to_end(), "");
  // Zero padding puts the shaded box in the corner, so it covers the sample read at row 2, column
  // 1. The single dot keeps bright ink away from it.
  CapturePipeline p(source(false) +
                    " ! cairotextoverlay text=. halignment=left valignment=top xpad=0 ypad=0 "
                    "shaded-background=true");
  ASSERT_EQ(p.play_to_end(), "");
  // The top left of smpte's first bar, away from the dot: darker.
  const guint8 before = PMF_BUFFER_DATA(plain.buffers().at(0).get())[2 * kWidth + 1];
  const guint8 after = PMF_BUFFER_DATA(p.buffers().at(0).get())[2 * kWidth + 1];
  EXPECT_LT(after, before);
}

TEST(CairoTextOverlay, WithoutTextFramesPassUnchanged) {
  CapturePipeline plain(source(true));
  ASSERT_EQ(plain.play_to_end(), "");
  CapturePipeline p(source(true) + " ! cairotextoverlay");
  ASSERT_EQ(p.play_to_end(), "");
  EXPECT_EQ(changed_box(plain.buffers().at(0).get(), p.buffers().at(0).get(), true).x1, -1);
}

PmfStaticPadTemplate text_src =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("text/plain"));
PmfStaticPadTemplate video_src =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));
PmfStaticPadTemplate video_out =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

TEST(CairoTextOverlay, TextBuffersReplaceTheTextForTheirSpan) {
  PmfElement *overlay = pmf_check_setup_element("cairotextoverlay");
  PmfPad *text = pmf_check_setup_src_pad_by_name(overlay, &text_src, "text_sink");
  PmfPad *video = pmf_check_setup_src_pad_by_name(overlay, &video_src, "video_sink");
  PmfPad *out = pmf_check_setup_sink_pad(overlay, &video_out, nullptr);
  // An inactive pad refuses buffers, so the pads are activated before anything is pushed.
  for (PmfPad *pad : {text, video, out})
    pmf_pad_set_active(pad, TRUE);
  ASSERT_NE(pmf_element_set_state(overlay, PMF_STATE_PLAYING), PMF_STATE_CHANGE_FAILURE);

  PmfBuffer *line = pmf_buffer_new_and_alloc(2);
  // The two letters go in without a terminating zero; the buffer's size gives the length.
  std::memcpy(PMF_BUFFER_DATA(line), "Yo", 2);
  PMF_BUFFER_TIMESTAMP(line) = 0;
  PMF_BUFFER_DURATION(line) = PMF_SECOND;
  // The text goes in before the frame it covers, as one thread does both pushes. The push takes
  // over the reference, so the buffer is not released here.
  ASSERT_EQ(pmf_pad_push(text, line), PMF_FLOW_OK);

  PmfCaps *caps = pmf_caps_from_string("video/x-raw-yuv,format=(fourcc)I420,width=160,height=60");
  // I420 holds a full luma plane and two quarter-size chroma planes: 9600 + 2 * 2400 = 14400
  // bytes.
  const guint size = kWidth * kHeight * 3 / 2;
  for (PmfClockTime ts : {PmfClockTime{0}, PmfClockTime{2 * PMF_SECOND}}) {
    PmfBuffer *frame = pmf_buffer_new_and_alloc(size);
    // Luma 16 with chroma 128 is plain black, so any bright sample in the output was drawn by the
    // overlay.
    std::memset(PMF_BUFFER_DATA(frame), 16, kWidth * kHeight);
    std::memset(PMF_BUFFER_DATA(frame) + kWidth * kHeight, 128, size - kWidth * kHeight);
    PMF_BUFFER_TIMESTAMP(frame) = ts;
    pmf_buffer_set_caps(frame, caps);
    ASSERT_EQ(pmf_pad_push(video, frame), PMF_FLOW_OK);
  }
  pmf_caps_unref(caps);
  // The check library's sink pad appends what it receives to this global list. Both frames must be
  // there before the list is indexed below.
  ASSERT_EQ(g_list_length(buffers), 2u);
  const auto bright = [](PmfBuffer *b) {
    int n = 0;
    for (int i = 0; i < kWidth * kHeight; i++)
      n += PMF_BUFFER_DATA(b)[i] > 128;
    return n;
  };
  EXPECT_GT(bright(PMF_BUFFER(buffers->data)), 10);       // "Yo" within its second
  EXPECT_EQ(bright(PMF_BUFFER(buffers->next->data)), 0);  // past it: the empty property text

  pmf_check_drop_buffers();
  pmf_element_set_state(overlay, PMF_STATE_NULL);
  for (PmfPad *pad : {text, video, out})
    pmf_pad_set_active(pad, FALSE);
  pmf_check_teardown_pad_by_name(overlay, "text_sink");
  pmf_check_teardown_pad_by_name(overlay, "video_sink");
  pmf_check_teardown_sink_pad(overlay);
  pmf_check_teardown_element(overlay);
}

TEST(CairoTextLayout, PlacesAndReadsFonts) {
  Placement p;
  p.halign = HAlign::kCenter;
  p.valign = VAlign::kBaseline;
  // The width 40.2 is rounded up to 41, and centring gives (200 - 41) / 2 = 79.5, cut to 79. In
  // the expected y, 16 is 15.5 rounded up.
  const TextBox box = place_text(p, 200, 100, 40.2, 15.5, 4.2);
  EXPECT_EQ(box.width, 41);
  EXPECT_EQ(box.x, 79);
  EXPECT_EQ(box.y, 100 - 25 - 16);
  // The family name has a space of its own, so the style words and the size must be split off
  // without cutting it.
  const FontSpec f = parse_font_desc("DejaVu Sans Bold Italic 24");
  EXPECT_EQ(f.family, "DejaVu Sans");
  EXPECT_EQ(f.weight, CAIRO_FONT_WEIGHT_BOLD);
  EXPECT_EQ(f.slant, CAIRO_FONT_SLANT_ITALIC);
  EXPECT_EQ(f.size, 24);
  EXPECT_EQ(parse_font_desc("").family, "sans");
}

}  // namespace
}  // namespace pmf::cairo::test
