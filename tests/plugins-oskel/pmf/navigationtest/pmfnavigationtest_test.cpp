// navigationtest between test pads on 16x12 I420 frames: no pointer before the first move, the
// pointer square clipped at the corner, clicks shown for the frame rate rounded up (one frame
// at 0/1), clicks outside the picture kept but not drawn, the events going on upstream, clicks
// dropped on PAUSED to READY; and the element in a pipeline.
#include "plugins-oskel/pmf/navigationtest/pmfnavigationtest.h"
#include "tests/support/pmf_test_capture.h"
#include "tests/support/pmf_test_harness.h"
#include "tests/support/pmf_test_pads.h"

#include <pmf/pmf.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace pmf::navigationtest::test {
namespace {

constexpr int kWidth = 16, kHeight = 12;
constexpr int kUOffset = kWidth * kHeight;  // 16 is a multiple of 4; 12 of 2
constexpr int kCStride = kWidth / 2;        // 16 is a multiple of 8
constexpr int kVOffset = kUOffset + kCStride * kHeight / 2;
constexpr int kFrameSize = kVOffset + kCStride * kHeight / 2;
constexpr guint8 kLuma = 200, kChroma = 100;

class NavigationtestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    src_ = pmf_element_get_static_pad(checked_.element(), "src");
    pmf_pad_set_element_private(checked_.src(), this);
    pmf_pad_set_event_function(checked_.src(), upstream_event);
    ASSERT_TRUE(pmf_pad_push_event(
        checked_.src(), pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_TIME, 0, -1, 0)));
  }
  void TearDown() override { pmf_object_unref(src_); }

  void set_rate(const char *framerate) { framerate_ = framerate; }

  // Pushes one grey frame and returns what came out (owned by the harness).
  PmfBuffer *frame() {
    const pmf::CapsRef caps = pmf::test::caps(
        (std::string("video/x-raw-yuv, format=(fourcc)I420, width=(int)16, height=(int)12, "
                     "framerate=(fraction)") +
         framerate_)
            .c_str());
    std::vector<guint8> grey(kFrameSize, kChroma);
    std::fill(grey.begin(), grey.begin() + kUOffset, kLuma);
    const size_t before = checked_.output().size();
    EXPECT_EQ(checked_.push(grey.data(), grey.size(), caps.get(), frames_++ * PMF_MSECOND),
              PMF_FLOW_OK);
    const std::vector<PmfBuffer *> out = checked_.output();
    EXPECT_EQ(out.size(), before + 1);
    return out.empty() ? nullptr : out.back();
  }

  void send(const char *event, double x, double y) {
    PmfStructure *s = pmf_structure_new("application/x-pmf-navigation", "event", G_TYPE_STRING,
                                        event, "button", G_TYPE_INT, 1, "pointer_x", G_TYPE_DOUBLE,
                                        x, "pointer_y", G_TYPE_DOUBLE, y, nullptr);
    pmf_pad_send_event(src_, pmf_event_new_navigation(s));
  }

  guint clicks() {
    auto *navtest = reinterpret_cast<PmfNavigationtest *>(checked_.element());
    pmf::MutexGuard guard(pmf::object_lock(navtest));
    return g_slist_length(navtest->clicks);
  }

  static gboolean upstream_event(PmfPad *pad, PmfEvent *event) noexcept {
    if (PMF_EVENT_TYPE(event) == PMF_EVENT_NAVIGATION)
      static_cast<NavigationtestTest *>(pmf_pad_get_element_private(pad))->navigation_seen_++;
    pmf_event_unref(event);
    return TRUE;
  }

  pmf::test::CheckedElement checked_{"navigationtest"};
  PmfPad *src_ = nullptr;  // the element's source pad
  std::string framerate_ = "25/1";
  guint64 frames_ = 0;
  int navigation_seen_ = 0;
};

// The pixels of |buffer| that differ from the grey input, as "plane:column,row=value".
std::vector<std::string> changes(PmfBuffer *buffer) {
  std::vector<std::string> out;
  const guint8 *d = PMF_BUFFER_DATA(buffer);
  for (int row = 0; row < kHeight; row++)
    for (int col = 0; col < kWidth; col++)
      if (d[row * kWidth + col] != kLuma)
        out.push_back("Y:" + std::to_string(col) + "," + std::to_string(row) + "=" +
                      std::to_string(d[row * kWidth + col]));
  for (const auto &[name, offset] : {std::pair{"U", kUOffset}, std::pair{"V", kVOffset}})
    for (int row = 0; row < kHeight / 2; row++)
      for (int col = 0; col < kCStride; col++) {
        const guint8 value = d[offset + row * kCStride + col];
        if (value != kChroma)
          out.push_back(std::string(name) + ":" + std::to_string(col) + "," + std::to_string(row) +
                        "=" + std::to_string(value));
      }
  return out;
}

TEST_F(NavigationtestTest, PointerSquareIsClippedAtTheCorner) {
  PmfBuffer *out = frame();
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(PMF_BUFFER_SIZE(out), static_cast<guint>(kFrameSize));
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out), 0u);
  EXPECT_TRUE(changes(out).empty());  // no pointer before the first move

  send("mouse-move", 2.2, 2.6);  // rounds to (2, 3)
  EXPECT_EQ(navigation_seen_, 1);
  std::vector<std::string> expected;
  for (int row = 0; row <= 7; row++)
    for (int col = 0; col <= 6; col++)
      expected.push_back("Y:" + std::to_string(col) + "," + std::to_string(row) + "=0");
  for (const char *plane : {"U", "V"})
    for (int row = 0; row <= 3; row++)
      for (int col = 0; col <= 2; col++)
        expected.push_back(std::string(plane) + ":" + std::to_string(col) + "," +
                           std::to_string(row) + "=128");
  EXPECT_EQ(changes(frame()), expected);
}

TEST_F(NavigationtestTest, ClicksLastTheFrameRateRoundedUp) {
  struct Case {
    const char *rate;
    int frames;
  };
  for (const Case &c : {Case{"25/1", 25}, Case{"30000/1001", 30}, Case{"0/1", 1}}) {
    set_rate(c.rate);
    frame();  // the caps, and with them the rate, are set by the first frame
    send("mouse-button-press", 8, 6);
    int shown = 0;
    for (int i = 0; i < c.frames + 3; i++) {
      const std::vector<std::string> changed = changes(frame());
      if (!changed.empty()) {
        shown++;
        EXPECT_EQ(changed.front(), "Y:3,1=150") << c.rate;
      }
    }
    EXPECT_EQ(shown, c.frames) << c.rate;
    EXPECT_EQ(clicks(), 0u) << c.rate;
  }
}

TEST_F(NavigationtestTest, ReleaseIsRedAndOutsideClicksAreKeptButNotDrawn) {
  frame();
  send("mouse-button-release", 15, 11);
  std::vector<std::string> changed = changes(frame());
  ASSERT_FALSE(changed.empty());
  EXPECT_EQ(changed.front(), "Y:10,6=76");
  EXPECT_EQ(changed.back(), "V:7,5=255");

  send("mouse-button-press", 16, 3);
  send("mouse-button-press", -1, 3);
  EXPECT_EQ(clicks(), 3u);
  for (int i = 0; i < 24; i++)
    frame();
  EXPECT_EQ(clicks(), 2u);  // the release shown 25 times; the outside ones counted down
  EXPECT_TRUE(changes(frame()).empty());
  EXPECT_EQ(clicks(), 0u);
  EXPECT_EQ(navigation_seen_, 3);

  send("mouse-button-press", 4, 4);
  EXPECT_EQ(clicks(), 1u);
  pmf_element_set_state(checked_.element(), PMF_STATE_READY);
  EXPECT_EQ(clicks(), 0u);
}

TEST(Navigationtest, RunsInAPipeline) {
  pmf::test::CapturePipeline p(
      "videotestsrc num-buffers=3 ! video/x-raw-yuv,format=(fourcc)I420,width=30,height=7,"
      "framerate=(fraction)25/1 ! navigationtest");
  EXPECT_EQ(p.play_to_end(), "");
  ASSERT_EQ(p.buffers().size(), 3u);
  EXPECT_EQ(PMF_BUFFER_SIZE(p.buffers()[0].get()), 32u * 8 + 2 * 16 * 4);
}

}  // namespace
}  // namespace pmf::navigationtest::test
