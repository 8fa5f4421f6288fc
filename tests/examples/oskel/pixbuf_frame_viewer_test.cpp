// pixbuf-frame-viewer on Xvfb: a middle click on its slider seeks half-way through the file,
// and the frame the window shows then is the one ffmpeg decodes at that time.

#include "tests/examples/example_runs.h"
#include "tests/examples/window_runs.h"
#include "tests/support/pmf_test_psnr.h"
#include "tests/support/pmf_test_xvfb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <string>
#include <utility>
#include <vector>

namespace {

using pmf::test::example;
using pmf::test::ProgramRun;
using pmf::test::Screenshot;

constexpr int kWidth = 160, kHeight = 120;

// ffmpeg's RGB picture of |path| at |seconds|.
std::string ffmpeg_frame(const std::string &path, const std::string &seconds) {
  const ProgramRun run =
      pmf::test::run_program({"/usr/bin/ffmpeg", "-loglevel", "error", "-ss", seconds, "-i", path,
                              "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"},
                             {});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  return run.out;
}

// The screen's RGB bytes of the |kWidth| × |kHeight| rectangle at |x|, |y|.
std::string rgb_at(const Screenshot &shot, int x, int y) {
  std::string bytes;
  for (int row = 0; row < kHeight; ++row) {
    for (int col = 0; col < kWidth; ++col) {
      const uint32_t p = shot.at(x + col, y + row);
      bytes += static_cast<char>(Screenshot::red(p));
      bytes += static_cast<char>(Screenshot::green(p));
      bytes += static_cast<char>(Screenshot::blue(p));
    }
  }
  return bytes;
}

// Where in the top part of |shot|, |width| pixels wide, the picture closest to |expected| sits.
std::pair<int, int> place_of(const Screenshot &shot, int width, const std::string &expected) {
  int best_x = 0, best_y = 0;
  long best = LONG_MAX;
  for (int y = 0; y + kHeight <= std::min(shot.height, 100 + kHeight); ++y) {
    for (int x = 0; x + kWidth <= std::min(shot.width, width); ++x) {
      long sad = 0;
      for (int row = 0; row < kHeight && sad < best; row += 8)
        for (int col = 0; col < kWidth; col += 8) {
          const uint32_t p = shot.at(x + col, y + row);
          const char *e = &expected[(row * kWidth + col) * 3];
          sad += std::abs(Screenshot::red(p) - static_cast<unsigned char>(e[0])) +
                 std::abs(Screenshot::green(p) - static_cast<unsigned char>(e[1])) +
                 std::abs(Screenshot::blue(p) - static_cast<unsigned char>(e[2]));
        }
      if (sad < best) {
        best = sad;
        best_x = x;
        best_y = y;
      }
    }
  }
  return {best_x, best_y};
}

double psnr(const std::string &a, const std::string &b) {
  if (a.size() != b.size() || a.empty())
    return 0;
  return pmf::test::psnr8(reinterpret_cast<const guint8 *>(a.data()),
                          reinterpret_cast<const guint8 *>(b.data()), a.size());
}

TEST(PixbufFrameViewer, TheSliderSeeksAndTheWindowShowsThatFrame) {
  static pmf::test::Xvfb xvfb;
  if (!xvfb.running())
    GTEST_SKIP() << "no Xvfb";
  pmf::test::TempDir dir;
  const std::string video = pmf::test::make_media(dir, "clip.avi", "testsrc=d=10:r=10:s=160x120",
                                                  {"-c:v", "mjpeg", "-q:v", "2"});
  const pmf::test::NullSinks sinks;
  pmf::test::EnvChanges env = sinks.env();
  env["DISPLAY"] = xvfb.display();
  pmf::test::RunningProgram program({example("pixbuf-frame-viewer"), video}, env);
  ASSERT_TRUE(program.started());
  // The first frame arrives, then the slider shows once the duration is known.
  ASSERT_TRUE(program.wait_for_output("Seeking to 0:00:00.010000000", 30 * G_USEC_PER_SEC))
      << program.output();
  const std::vector<std::string> windows =
      pmf::test::lines_of(pmf::test::xdotool(xvfb.display(), {"search", "--sync", "--onlyvisible",
                                                              "--class", "pixbuf-frame-viewer"})
                              .out);
  ASSERT_FALSE(windows.empty());
  const std::string window = windows.front();
  // The slider is the window's last row, there once the window has grown to hold it: a middle
  // click jumps to where it lands.
  ProgramRun geometry;
  int width = 0, height = 0;
  for (const gint64 end = g_get_monotonic_time() + pmf::test::bound_us(20 * G_USEC_PER_SEC);
       height <= 150 && g_get_monotonic_time() < end;) {
    geometry = pmf::test::xdotool(xvfb.display(), {"getwindowgeometry", "--shell", window});
    for (const std::string &line : pmf::test::lines_of(geometry.out)) {
      sscanf(line.c_str(), "WIDTH=%d", &width);
      sscanf(line.c_str(), "HEIGHT=%d", &height);
    }
    if (height <= 150)
      g_usleep(G_USEC_PER_SEC / 10);
  }
  ASSERT_GT(height, 150);
  bool seeked = false;
  for (int y = height - 10; y > height - 80 && !seeked; y -= 6) {
    pmf::test::xdotool(xvfb.display(), {"mousemove", "--window", window, std::to_string(width / 2),
                                        std::to_string(y), "click", "2"});
    seeked = program.wait_for_output("Seeking to 0:00:04.", G_USEC_PER_SEC / 2);
  }
  ASSERT_TRUE(seeked) << program.output() << geometry.out;
  ASSERT_TRUE(program.wait_for_output("Seeking to 0:00:04.99", G_USEC_PER_SEC)) << program.output();

  // The seek to 4.99 s (a key-unit seek; every frame of the clip is a key frame) lands on one
  // of the two frames around it; the image sits somewhere in the window's top part.
  const std::string before = ffmpeg_frame(video, "4.9"), after = ffmpeg_frame(video, "5.0");
  ASSERT_EQ(before.size(), static_cast<size_t>(kWidth * kHeight * 3));
  const auto shown_psnr_of = [&](const Screenshot &shot) {
    if (shot.width < kWidth)
      return 0.0;
    const auto [x, y] = place_of(shot, width, before);
    const std::string shown = rgb_at(shot, x, y);
    return std::max(psnr(shown, before), psnr(shown, after));
  };
  // The window shows that frame once the seek's picture is drawn.
  const Screenshot shot = pmf::test::wait_for_screen(
      xvfb.display(), [&](const Screenshot &s) { return shown_psnr_of(s) >= 30.0; });
  program.send_signal(SIGINT);
  program.finish(10 * G_USEC_PER_SEC);
  ASSERT_GE(shot.width, kWidth);
  const auto [best_x, best_y] = place_of(shot, width, before);
  const std::string shown = rgb_at(shot, best_x, best_y);
  const double shown_psnr = std::max(psnr(shown, before), psnr(shown, after));
  EXPECT_GE(shown_psnr, 30.0) << "at " << best_x << "," << best_y;
  // And it is not the first frame's picture.
  EXPECT_LT(psnr(shown, ffmpeg_frame(video, "0")), 30.0);
}

}  // namespace
