// ximagesrc on real Xvfb servers: the module's record, the screen's caps and frame times,
// frames that hold what ximagesink drew (with and without MIT-SHM), images recycled through
// their return function, and a display that is not there.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "tests/support/pmf_test_chain.h"
#include "tests/support/pmf_test_factories.h"
#include "tests/support/pmf_test_launch.h"
#include "tests/support/pmf_test_xvfb.h"

namespace pmf::ximagesrc::test {
namespace {

using pmf::test::LaunchPipeline;

// Frames seen on a sink pad, copied, with their data addresses and times.
struct Frames {
  std::mutex lock;
  std::vector<std::vector<guint8>> bytes;
  std::vector<const guint8 *> addresses;
  std::vector<PmfClockTime> timestamps;
  std::vector<PmfClockTime> durations;
  PmfCaps *caps = nullptr;
  ~Frames() {
    if (caps)
      pmf_caps_unref(caps);
  }
};

gboolean keep_frame(PmfPad *, PmfBuffer *buffer, gpointer data) {
  auto *frames = static_cast<Frames *>(data);
  std::lock_guard guard(frames->lock);
  frames->bytes.emplace_back(PMF_BUFFER_DATA(buffer),
                             PMF_BUFFER_DATA(buffer) + PMF_BUFFER_SIZE(buffer));
  frames->addresses.push_back(PMF_BUFFER_DATA(buffer));
  frames->timestamps.push_back(PMF_BUFFER_TIMESTAMP(buffer));
  frames->durations.push_back(PMF_BUFFER_DURATION(buffer));
  if (!frames->caps && PMF_BUFFER_CAPS(buffer))
    frames->caps = pmf_caps_ref(PMF_BUFFER_CAPS(buffer));
  return TRUE;
}

// |description| with DISPLAY replaced by |display|, its sink's frames kept in |frames|.
std::unique_ptr<LaunchPipeline> build(std::string description, const std::string &display,
                                      Frames *frames) {
  description.replace(description.find("DISPLAY"), 7, display);
  auto pipeline = std::make_unique<LaunchPipeline>(description);
  PmfPad *pad = pmf_element_get_static_pad(pipeline->sink(), "sink");
  pmf_pad_add_buffer_probe(pad, G_CALLBACK(keep_frame), frames);
  pmf_object_unref(pad);
  return pipeline;
}

TEST(XImageSrcModule, RegistersTheSource) {
  pmf::test::expect_module({"ximagesrc", "X11 video input plugin using standard Xlib calls",
                            "0.10.30.1", "pmf-plugins-oskel", "Plumora Oskel",
                            "2012-01-13T19:16Z"});
  pmf::test::expect_factory("ximagesrc", PMF_RANK_NONE, "ximagesrc");
}

class Capture : public ::testing::TestWithParam<bool> {};

TEST_P(Capture, FramesHoldWhatTheImageSinkDrew) {
  const bool shm = GetParam();
  std::vector<std::string> args = {"-screen", "0", "320x240x24"};
  if (!shm)
    args.insert(args.end(), {"-extension", "MIT-SHM"});
  pmf::test::Xvfb xvfb(args);
  if (!xvfb.running())
    GTEST_SKIP() << "Xvfb is not available";

  // The image sink's own window sits at the top left corner of the screen.
  Frames shown;
  auto sink = build(
      "videotestsrc num-buffers=1 pattern=smpte ! video/x-raw-rgb,width=33,height=17 ! "
      "ximagesink name=sink display=DISPLAY",
      xvfb.display(), &shown);
  ASSERT_EQ(sink->play_to_end(), "");

  Frames captured;
  auto src = build("ximagesrc display-name=DISPLAY num-buffers=3 ! fakesink name=sink",
                   xvfb.display(), &captured);
  ASSERT_EQ(src->play_to_end(), "");
  pmf_element_set_state(src->pipeline(), PMF_STATE_NULL);

  std::lock_guard guard(captured.lock);
  ASSERT_EQ(captured.bytes.size(), 3u);
  ASSERT_NE(captured.caps, nullptr);
  const PmfStructure *s = pmf_caps_get_structure(captured.caps, 0);
  gint width = 0, height = 0, bpp = 0, num = 0, den = 0;
  pmf_structure_get_int(s, "width", &width);
  pmf_structure_get_int(s, "height", &height);
  pmf_structure_get_int(s, "bpp", &bpp);
  pmf_structure_get_fraction(s, "framerate", &num, &den);
  EXPECT_EQ(width, 320);
  EXPECT_EQ(height, 240);
  EXPECT_EQ(bpp, 32);
  EXPECT_EQ(num, 25);
  EXPECT_EQ(den, 1);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(captured.bytes[i].size(), 320u * 240u * 4u);
    EXPECT_EQ(captured.durations[i], 40 * PMF_MSECOND);
    if (i > 0) {
      EXPECT_GE(captured.timestamps[i], captured.timestamps[i - 1] + 40 * PMF_MSECOND);
    }
  }
  // fakesink keeps the last frame until the next arrives: the first image came back and
  // served the third frame.
  EXPECT_NE(captured.addresses[1], captured.addresses[0]);
  EXPECT_EQ(captured.addresses[2], captured.addresses[0]);

  std::lock_guard shown_guard(shown.lock);
  ASSERT_EQ(shown.bytes.size(), 1u);
  const std::vector<guint8> &picture = shown.bytes[0];
  const std::vector<guint8> &screen = captured.bytes[2];
  int differing = 0;
  for (int y = 0; y < 17; ++y)
    for (int x = 0; x < 33; ++x)
      for (int c = 0; c < 3; ++c)  // the fourth byte is padding
        if (screen[size_t(y * 320 + x) * 4 + size_t(c)] !=
            picture[size_t(y * 33 + x) * 4 + size_t(c)])
          ++differing;
  EXPECT_EQ(differing, 0);
}

INSTANTIATE_TEST_SUITE_P(SharedMemory, Capture, ::testing::Bool());

TEST(XImageSrcDisplay, AMissingDisplayFailsTheStart) {
  Frames frames;
  auto pipeline = build("ximagesrc display-name=DISPLAY ! fakesink name=sink", ":9999", &frames);
  EXPECT_EQ(pmf_element_set_state(pipeline->pipeline(), PMF_STATE_PAUSED),
            PMF_STATE_CHANGE_FAILURE);
  pmf::test::MessageRef error = pmf::test::pop_message(pipeline->bus(), PMF_MESSAGE_ERROR, 0);
  ASSERT_TRUE(error);
  GError *gerror = nullptr;
  pmf_message_parse_error(error.get(), &gerror, nullptr);
  EXPECT_STREQ(gerror->message, "Could not open X display for reading");
  g_error_free(gerror);
}

}  // namespace
}  // namespace pmf::ximagesrc::test
