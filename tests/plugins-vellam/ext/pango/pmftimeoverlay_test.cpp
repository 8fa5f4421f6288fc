// timeoverlay: the stream time as "H:MM:SS.mmm", drawn as textoverlay draws that text at the
// top left.
#include <gtest/gtest.h>
#include <pmf/pmf.h>

#include "plugins-vellam/ext/pango/timetext.h"
#include "tests/support/pmf_test_capture.h"
#include "tests/support/pmf_test_factories.h"

#include <string>
#include <vector>

namespace pmf::pango::test {
namespace {

using Frame = std::vector<std::uint8_t>;

TEST(TimeOverlay, TheModuleRegistersTheElement) {
  pmf::test::expect_factory_details("timeoverlay", PMF_RANK_NONE, "pango", "Time overlay",
                                    "Filter/Editor/Video",
                                    "Overlays buffer time stamps on a video stream");
}

TEST(TimeOverlay, TimesAreWrittenAsHoursMinutesSecondsAndMilliseconds) {
  struct Case {
    PmfClockTime time;
    const char *text;
  };
  // 3661 s is 1 h, 1 min and 1 s; the extra 12 ms and 999 us come out as .012, so the rest of a
  // millisecond is dropped, not rounded up to .013. The last row shows that hours are not padded,
  // do not wrap after a day and may take three digits.
  const Case kCases[] = {
      {0, "0:00:00.000"},
      {1500 * PMF_MSECOND, "0:00:01.500"},
      {3661 * PMF_SECOND + 12 * PMF_MSECOND + 999 * PMF_USECOND, "1:01:01.012"},
      {100 * 3600 * PMF_SECOND, "100:00:00.000"},
  };
  for (const Case &c : kCases)
    EXPECT_EQ(time_text(c.time), c.text);
}

// The 16 frames of a 10 frames a second source through |overlay|.
std::vector<Frame> frames_through(const std::string &overlay) {
  // At 10 frames a second the 16 frames are stamped 0, 100 ms and so on up to 1500 ms, so index 15
  // is the frame whose time reads 0:00:01.500.
  pmf::test::CapturePipeline pipeline(
      "videotestsrc pattern=red num-buffers=16 ! video/x-raw-yuv, format=(fourcc)I420, "
      "width=(int)240, height=(int)64, framerate=(fraction)10/1 ! " +
      overlay);
  EXPECT_EQ(pipeline.play_to_end(), "");
  std::vector<Frame> frames;
  for (const auto &buffer : pipeline.buffers())
    frames.emplace_back(PMF_BUFFER_DATA(buffer.get()),
                        PMF_BUFFER_DATA(buffer.get()) + PMF_BUFFER_SIZE(buffer.get()));
  return frames;
}

TEST(TimeOverlay, TheFrameAtOneAndAHalfSecondsEqualsTheTextOverlaid) {
  const std::vector<Frame> timed = frames_through("timeoverlay");
  // This text is the same on all 16 frames, so it can match the running time on the last one only.
  const std::vector<Frame> texted =
      frames_through("textoverlay text=\"0:00:01.500\" halignment=left valignment=top");
  ASSERT_EQ(timed.size(), 16u);
  ASSERT_EQ(texted.size(), 16u);
  EXPECT_TRUE(timed[15] == texted[15]);
  // Frame 14 is at 1.400 s. Without these two checks the test would also pass if neither element
  // drew anything.
  EXPECT_FALSE(timed[14] == texted[14]);
  EXPECT_FALSE(timed[14] == timed[15]);
}

TEST(TimeOverlay, TheTextPropertyComesFirst) {
  const std::vector<Frame> timed = frames_through("timeoverlay text=at");
  // The property's text and the time are joined by one space.
  const std::vector<Frame> texted =
      frames_through("textoverlay text=\"at 0:00:01.500\" halignment=left valignment=top");
  ASSERT_EQ(timed.size(), 16u);
  ASSERT_EQ(texted.size(), 16u);
  EXPECT_TRUE(timed[15] == texted[15]);
}

}  // namespace
}  // namespace pmf::pango::test
