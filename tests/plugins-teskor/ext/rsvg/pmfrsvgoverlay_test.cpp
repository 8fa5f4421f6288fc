// "rsvgoverlay" in real pipelines behind videotestsrc: where the drawing lands for each way of
// placing it, BGRA and BGRx frames, the document from "data", a placement changed between
// frames, and a file that cannot be loaded.

#include "tests/plugins-teskor/ext/rsvg/svg_samples.h"
#include "tests/support/pmf_case_name.h"
#include "tests/support/pmf_test_capture.h"
#include "tests/support/pmf_test_tempdir.h"

#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace pmf::rsvg::test {
namespace {

using pmf::test::CapturePipeline;
using pmf::test::TempDir;

// Plays black test frames through the overlay and checks where, and in which colours, something
// was drawn. The pipeline text fixes the frame size and byte order with a caps filter, and the
// pixel helpers depend on both. Most checks reduce a frame to the bounding box of its non-black
// pixels and compare that with the placement worked out by hand. Other tests change properties on
// the named element before or during play, and a bus handler gathers warnings from a load that
// fails.
constexpr int kWidth = 40;
constexpr int kHeight = 30;

// Black frames of the test size in |format| ("BGRx" or "BGRA"), then |overlay|.
std::string pipeline(const std::string &overlay, int frames = 1, const char *format = "BGRx") {
  // A format other than "BGRA" gets the masks without alpha. Depth 24 in 32 bits leaves the fourth
  // byte as padding.
  const std::string masks = std::string(format) == "BGRA"
                                ? "bpp=32,depth=32,alpha_mask=(int)0x000000ff,"
                                : "bpp=32,depth=24,";
  return "videotestsrc pattern=black num-buffers=" + std::to_string(frames) +
         " ! video/x-raw-rgb," + masks +
         "endianness=4321,red_mask=(int)0x0000ff00,green_mask=(int)0x00ff0000,"
         "blue_mask=(int)0xff000000,width=" +
         std::to_string(kWidth) + ",height=" + std::to_string(kHeight) + " ! " + overlay;
}

// The default is an inside-out box, from (40, 30) to (-1, -1), so the first pixel found sets all
// four sides and a frame with nothing drawn compares equal to Box{}.
struct Box {
  int x0 = kWidth, y0 = kHeight, x1 = -1, y1 = -1;  // inclusive; empty when x1 < x0
  bool operator==(const Box &) const = default;
};

// Lets a failed comparison print the corners instead of raw bytes.
std::ostream &operator<<(std::ostream &os, const Box &b) {
  return os << "(" << b.x0 << "," << b.y0 << ")-(" << b.x1 << "," << b.y1 << ")";
}

// The smallest box holding every pixel whose colour is not black.
Box drawn_box(PmfBuffer *frame) {
  Box box;
  for (int y = 0; y < kHeight; y++) {
    for (int x = 0; x < kWidth; x++) {
      const guint8 *p = PMF_BUFFER_DATA(frame) + (y * kWidth + x) * 4;
      // The fourth byte is left out: it is 255 on an opaque black BGRA frame and would make the
      // whole frame count as drawn.
      if (p[0] || p[1] || p[2]) {
        box.x0 = std::min(box.x0, x);
        box.y0 = std::min(box.y0, y);
        box.x1 = std::max(box.x1, x);
        box.y1 = std::max(box.y1, y);
      }
    }
  }
  return box;
}

std::vector<int> pixel(PmfBuffer *frame, int x, int y) {
  // A row is kWidth * 4 = 160 bytes, with no padding after it.
  const guint8 *p = PMF_BUFFER_DATA(frame) + (y * kWidth + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

// The properties are pasted into the pipeline text after the location. A box written as {} expects
// nothing to be drawn.
struct PlaceCase {
  const char *name;
  const char *properties;
  Box box;
};

class RsvgOverlayPlacementTest : public ::testing::TestWithParam<PlaceCase> {};

// A white 20 x 10 document on black 40 x 30 frames.
TEST_P(RsvgOverlayPlacementTest, DrawsWhereThePropertiesSay) {
  const PlaceCase &c = GetParam();
  TempDir dir;
  const std::string file = dir.write_file("white.svg", solid_svg(20, 10, "white"));
  CapturePipeline p(pipeline("rsvgoverlay location=" + file + " " + c.properties));
  ASSERT_EQ(p.play_to_end(), "");
  const auto frames = p.buffers();
  ASSERT_EQ(frames.size(), 1u);
  const Box box = drawn_box(frames[0].get());
  EXPECT_EQ(box, c.box);
  // White, and the padding byte as it came.
  if (box.x1 >= box.x0) {
    // Read only when something was drawn, since the corner of an empty box is (40, 30), past the
    // end of the frame.
    EXPECT_EQ(pixel(frames[0].get(), box.x0, box.y0), (std::vector<int>{255, 255, 255, 0}));
  }
}

// Ends are inclusive: x=5 with width 20 covers 5 to 24. PartlyOutside spans columns -15 to 4 and
// rows 25 to 34, of which 0 to 4 and 25 to 29 are in the frame. Outside starts at column 40, the
// first one past the right edge. FarOutside ends at -2147483648 + 2147483647 = -1, still left of
// the frame. FitToFrame overrides both x and width.
INSTANTIATE_TEST_SUITE_P(
    Placements, RsvgOverlayPlacementTest,
    ::testing::Values(
        PlaceCase{"OwnSize", "", {0, 0, 19, 9}}, PlaceCase{"Offset", "x=5 y=7", {5, 7, 24, 16}},
        PlaceCase{"Stretched", "x=2 y=3 width=6 height=4", {2, 3, 7, 6}},
        // A side left at 0 follows the other with the document's 2:1 ratio.
        PlaceCase{"WidthOnly", "width=8", {0, 0, 7, 3}},
        PlaceCase{"HeightOnly", "height=5", {0, 0, 9, 4}},
        // Relative values: x 0.25 x 40 = 10, y 0.5 x 30 = 15, width 0.5 x 40 = 20 plus 2.
        PlaceCase{"Relative",
                  "x-relative=0.25 y-relative=0.5 width=2 width-relative=0.5 height=3",
                  {10, 15, 31, 17}},
        PlaceCase{"FitToFrame", "fit-to-frame=true x=30 width=3", {0, 0, kWidth - 1, kHeight - 1}},
        PlaceCase{"PartlyOutside", "x=-15 y=25", {0, 25, 4, 29}}, PlaceCase{"Outside", "x=40", {}},
        PlaceCase{
            "FarOutside", "x=-2147483648 y=-2147483648 width=2147483647 height=2147483647", {}}),
    pmf::test::CaseName());

TEST(RsvgOverlay, KeepsTheAlphaOfBgraFramesAndDrawsFromData) {
  CapturePipeline p(pipeline("rsvgoverlay name=o x=1 y=2", 2, "BGRA"));
  // The temporary string lives until the end of this statement, so its pointer is good only during
  // the call.
  g_object_set(p.element("o"), "data", halves_svg().c_str(), nullptr);
  ASSERT_EQ(p.play_to_end(), "");
  const auto frames = p.buffers();
  ASSERT_EQ(frames.size(), 2u);
  for (const auto &frame : frames) {
    // Twenty columns from x = 1 end at 20 and ten rows from y = 2 end at 11. Both frames must
    // match, so the document has to serve for more than one frame.
    EXPECT_EQ(drawn_box(frame.get()), (Box{1, 2, 20, 11}));
    EXPECT_EQ(pixel(frame.get(), 1, 2), (std::vector<int>{0, 0, 255, 255}));
    EXPECT_EQ(pixel(frame.get(), 20, 11), (std::vector<int>{255, 0, 0, 255}));
    // Outside the drawing the black pixel keeps its alpha of 255.
    EXPECT_EQ(pixel(frame.get(), 0, 0), (std::vector<int>{0, 0, 0, 255}));
  }
}

// Sets the overlay's placement from the streaming thread before the second frame, as the face
// overlay does from its detector's messages.
gboolean move_before_second(PmfPad *pad, PmfBuffer *, gpointer count) noexcept {
  // The counter belongs to the test and is raised first, so it reads 1 on the first frame, and the
  // properties are set once only, on the second.
  if (++*static_cast<int *>(count) == 2) {
    // The pad's parent is the overlay element, so the probe needs no other pointer to it.
    g_object_set(PMF_PAD_PARENT(pad), "x", 30, "y", 20, "width", 4, "height", 2, nullptr);
  }
  // TRUE lets the frame go on to the overlay; the probe only watches.
  return TRUE;
}

TEST(RsvgOverlay, APlacementSetBetweenFramesMovesTheDrawing) {
  TempDir dir;
  const std::string file = dir.write_file("white.svg", solid_svg(20, 10, "white"));
  CapturePipeline p(pipeline("rsvgoverlay name=o location=" + file, 3));
  int count = 0;
  PmfPad *sink = pmf_element_get_static_pad(p.element("o"), "sink");
  // On the sink pad the probe runs before the overlay handles the frame, so the second frame is
  // already drawn at the new place. The address of count is kept by the probe, so count has to
  // exist for as long as frames flow.
  pmf_pad_add_buffer_probe(sink, G_CALLBACK(move_before_second), &count);
  // Gives back the reference from the pad lookup; the element still holds the pad.
  pmf_object_unref(PMF_OBJECT(sink));
  ASSERT_EQ(p.play_to_end(), "");
  const auto frames = p.buffers();
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(drawn_box(frames[0].get()), (Box{0, 0, 19, 9}));
  // x = 30 with width 4 covers 30 to 33, and y = 20 with height 2 covers 20 and 21. The third
  // frame shows that the placement lasts without being set again.
  EXPECT_EQ(drawn_box(frames[1].get()), (Box{30, 20, 33, 21}));
  EXPECT_EQ(drawn_box(frames[2].get()), (Box{30, 20, 33, 21}));

  // g_object_get returns a newly allocated copy of the string, which the caller frees.
  gchar *location = nullptr;
  int x = 0;
  g_object_get(p.element("o"), "location", &location, "x", &x, nullptr);
  EXPECT_EQ(std::string(location ? location : ""), file);
  EXPECT_EQ(x, 30);
  g_free(location);
}

// The warnings posted on a pipeline's bus.
class WarningWatch {
 public:
  // The handler is called on the thread that posts the message, not on the one running the test,
  // so the list is guarded by a lock. The mutex member also keeps the object from being copied or
  // moved, so the address given to the bus stays right.
  explicit WarningWatch(PmfBus *bus) { pmf_bus_set_sync_handler(bus, on_message, this); }
  std::vector<std::string> texts() {
    std::lock_guard guard(lock_);
    // Returns a copy made under the lock, which the test can read while messages still arrive.
    return texts_;
  }

 private:
  static PmfBusSyncReply on_message(PmfBus *, PmfMessage *message, gpointer data) noexcept {
    if (PMF_MESSAGE_TYPE(message) == PMF_MESSAGE_WARNING) {
      // Parsing fills in an error that the handler owns; its text is copied into the list before
      // the error is cleared.
      GError *error = nullptr;
      pmf_message_parse_warning(message, &error, nullptr);
      auto *self = static_cast<WarningWatch *>(data);
      std::lock_guard guard(self->lock_);
      self->texts_.push_back(error ? error->message : "");
      g_clear_error(&error);
    }
    // Passing the message on leaves it for the bus's usual reader, so watching does not change how
    // the pipeline runs.
    return PMF_BUS_PASS;
  }
  std::mutex lock_;
  std::vector<std::string> texts_;
};

TEST(RsvgOverlay, AFileThatCannotBeLoadedWarnsAndFramesPassUnchanged) {
  TempDir dir;
  const std::string broken = dir.write_file("broken.svg", "<svg><g></svg>");
  // One file does not exist and the other exists but is not well-formed, so both opening and
  // parsing fail once.
  for (const std::string &location : {dir.path("missing.svg"), broken}) {
    CapturePipeline p(pipeline("rsvgoverlay name=o"));
    WarningWatch watch(p.bus());
    // Set only after the watch is in place, so a warning is caught whether it is posted now or
    // during play.
    g_object_set(p.element("o"), "location", location.c_str(), nullptr);
    // The failed load must stay a warning: the stream still ends without an error and its frame
    // comes through with nothing drawn.
    ASSERT_EQ(p.play_to_end(), "");
    const auto frames = p.buffers();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(drawn_box(frames[0].get()), Box{});
    const std::vector<std::string> warnings = watch.texts();
    ASSERT_EQ(warnings.size(), 1u) << location;
    EXPECT_NE(warnings[0].find("Could not load the SVG file"), std::string::npos) << warnings[0];
  }
}

}  // namespace
}  // namespace pmf::rsvg::test
