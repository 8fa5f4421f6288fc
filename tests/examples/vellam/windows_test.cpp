// The Vellam window programs on Xvfb, read back from the screen: the input selector's window
// changes between its two patterns; the scaling sweeps renegotiate sizes step after step
// without an error while the picture stays on the screen; the text alignment grid puts its text
// where each of its alignments says, at both frame sizes.

#include "tests/examples/example_runs.h"
#include "tests/examples/window_runs.h"
#include "tests/support/pmf_test_bound.h"
#include "tests/support/pmf_test_xvfb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Xlib's macros after the test framework's headers, which use their names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using pmf::test::example;
using pmf::test::ProgramRun;
using pmf::test::Screenshot;

class WindowPrograms : public ::testing::Test {
 protected:
  static pmf::test::Xvfb &xvfb() {
    static pmf::test::Xvfb server;
    return server;
  }
  void SetUp() override {
    if (!xvfb().running())
      GTEST_SKIP() << "no Xvfb";
  }
  pmf::test::EnvChanges env() const {
    pmf::test::EnvChanges env = sinks_.env();
    env["DISPLAY"] = xvfb().display();
    return env;
  }

  pmf::test::NullSinks sinks_;
};

// Whether the top left 32 × 32 pixels are all alike (the bars) rather than noise (snow).
bool uniform_corner(const Screenshot &shot) {
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x)
      if (shot.at(x, y) != shot.at(0, 0))
        return false;
  return true;
}

TEST_F(WindowPrograms, InputSwitchCheckShowsBothPatternsInTurn) {
  pmf::test::RunningProgram program({example("input-switch-check")}, env());
  ASSERT_TRUE(program.started());
  ASSERT_FALSE(pmf::test::find_window(xvfb().display(), "Plumora video output").empty());
  // The program switches every 200 ms; on a loaded machine its frames come late, so the
  // screenshots go on (within the test-wide bound) until both patterns were seen.
  int bars = 0, snow = 0;
  for (int i = 0; i < pmf::test::bound_count(20) && !(bars && snow); ++i) {
    g_usleep(G_USEC_PER_SEC / 8);
    const Screenshot shot = pmf::test::screenshot(xvfb().display());
    ASSERT_GE(shot.width, 32);
    ++(uniform_corner(shot) ? bars : snow);
  }
  program.send_signal(SIGINT);
  const ProgramRun run = program.finish(10 * G_USEC_PER_SEC);
  EXPECT_GT(bars, 0);
  EXPECT_GT(snow, 0);
  EXPECT_NE(run.err.find("switching"), std::string::npos) << run.err;
  EXPECT_EQ(run.out.find("Error: "), std::string::npos) << run.out;
}

// Whether the screen shows something other than black around its |x|, |y|.
bool lit(const Screenshot &shot, int x, int y) {
  return shot.at(x, y) != 0;
}

TEST_F(WindowPrograms, ScalingSweepsRenegotiateEveryStep) {
  struct Case {
    std::vector<std::string> args;
    const char *program;
    const char *first_step;
    int x, y;  // a point of the picture
  };
  const Case cases[] = {
      {{}, "box-scale-sweep", "box to 0x0 0x0 (0/100)", 320, 240},
      {{"0"}, "scale-pipeline-cycle", "resize to 320x240 (0/100)", 100, 100},
      {{"6"}, "scale-pipeline-cycle", "resize to 320x240 (0/100)", 100, 100},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.program + (c.args.empty() ? std::string() : " " + c.args[0]));
    std::vector<std::string> argv{example(c.program)};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    pmf::test::RunningProgram program(argv, env());
    ASSERT_TRUE(program.started());
    ASSERT_FALSE(pmf::test::find_window(xvfb().display(), "Plumora video output").empty());
    // The steps run for five seconds: half-way the picture is there.
    program.wait_for_output("(50/100)", 30 * G_USEC_PER_SEC);
    const Screenshot shot = pmf::test::screenshot(xvfb().display());
    const ProgramRun run = program.finish(30 * G_USEC_PER_SEC);
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_NE(run.out.find(c.first_step), std::string::npos) << run.out.substr(0, 300);
    EXPECT_NE(run.out.find("(99/100)"), std::string::npos);
    EXPECT_NE(run.out.find("test " + (c.args.empty() ? std::string("0") : c.args[0]) + " done"),
              std::string::npos);
    EXPECT_EQ(run.out.find("got error"), std::string::npos) << run.out;
    ASSERT_GT(shot.width, c.x);
    EXPECT_TRUE(lit(shot, c.x, c.y));
  }
}

TEST_F(WindowPrograms, WindowOverlayStressDrawsIntoItsOwnMovingWindow) {
  const ProgramRun usage = pmf::test::run_program({example("window-overlay-stress")}, env());
  EXPECT_EQ(usage.exit_status, 255);
  EXPECT_EQ(usage.out.rfind("Usage: ", 0), 0u) << usage.out;

  // The program's own window, resized, moved and replaced by timers from several threads of
  // Xlib at once, shows the test picture.
  pmf::test::RunningProgram program(
      {example("window-overlay-stress"), "videotestsrc pattern=white ! ximagesink"}, env());
  ASSERT_TRUE(program.started());
  EXPECT_TRUE(program.wait_for_output("Events are handled\n", 20 * G_USEC_PER_SEC))
      << program.output();
  // The first picture may take a while on a loaded machine: the screen is looked at until it
  // shows, for ten seconds at most.
  int white = 0;
  for (const gint64 end = g_get_monotonic_time() + pmf::test::bound_us(10 * G_USEC_PER_SEC);
       white <= 1000 && g_get_monotonic_time() < end; g_usleep(G_USEC_PER_SEC / 5)) {
    white = 0;
    for (const uint32_t p : pmf::test::screenshot(xvfb().display()).pixels)
      white += p == 0xffffff;
  }
  program.send_signal(SIGINT);
  const ProgramRun run = program.finish(10 * G_USEC_PER_SEC);
  EXPECT_EQ(run.out.rfind("Creating our own window\n", 0), 0u) << run.out;
  EXPECT_NE(run.out.find("Events are NOT handled\n"), std::string::npos) << run.out;
  EXPECT_GT(white, 1000);
}

// The screen of |display| read with XGetImage, as a screenshot; empty if it cannot be read.
Screenshot screen_of(Display *display) {
  Screenshot shot;
  const int screen = DefaultScreen(display);
  const int width = DisplayWidth(display, screen), height = DisplayHeight(display, screen);
  XImage *image = XGetImage(display, RootWindow(display, screen), 0, 0, unsigned(width),
                            unsigned(height), AllPlanes, ZPixmap);
  if (!image)
    return shot;
  if (image->bits_per_pixel == 32) {
    shot.width = width;
    shot.height = height;
    shot.pixels.resize(std::size_t(width) * height);
    const auto shift_of = [](unsigned long mask) { return mask ? __builtin_ctzl(mask) : 0; };
    const int red = shift_of(image->red_mask), green = shift_of(image->green_mask),
              blue = shift_of(image->blue_mask);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        uint32_t pixel;
        std::memcpy(&pixel, image->data + std::size_t(y) * image->bytes_per_line + x * 4, 4);
        shot.pixels[std::size_t(y) * width + x] =
            uint32_t((pixel & image->red_mask) >> red & 0xff) << 16 |
            uint32_t((pixel & image->green_mask) >> green & 0xff) << 8 |
            uint32_t((pixel & image->blue_mask) >> blue & 0xff);
      }
  }
  XDestroyImage(image);
  return shot;
}

// Where the text alignment grid's text stands in a screenshot: the blue picture's size, and the
// vertical, horizontal and line alignment that the text's three lines show.
struct Placement {
  int width = 0, height = 0;
  std::string valign, halign, line_align;

  bool operator==(const Placement &) const = default;
  std::string text() const {
    return std::to_string(width) + "x" + std::to_string(height) + " " + valign + " " + halign +
           " " + line_align;
  }
};

// The placement a screenshot shows; none (width 0) when it shows no picture with three lines of
// text that one alignment explains.
Placement placement_of(const Screenshot &shot) {
  const auto blue = [](uint32_t p) {
    return Screenshot::blue(p) > 200 && Screenshot::red(p) < 60 && Screenshot::green(p) < 60;
  };
  const auto white = [](uint32_t p) {
    return Screenshot::red(p) > 200 && Screenshot::green(p) > 200 && Screenshot::blue(p) > 200;
  };
  // The picture: the window at the screen's top left, as far as its blue goes.
  Placement placed;
  if (shot.width < 16 || !blue(shot.at(0, shot.height / 2)))
    return placed;
  int width = 0, height = 0;
  while (width < shot.width && !(shot.at(width, shot.height / 2) == 0))
    ++width;
  while (height < shot.height && !(shot.at(1, height) == 0))
    ++height;
  // The text's lines: runs of rows holding white, each with its left and right end.
  struct Line {
    int top, bottom, left, right;
  };
  std::vector<Line> lines;
  for (int y = 0; y < height; ++y) {
    int left = -1, right = -1;
    for (int x = 0; x < width; ++x)
      if (white(shot.at(x, y))) {
        if (left < 0)
          left = x;
        right = x;
      }
    if (left < 0)
      continue;
    if (!lines.empty() && lines.back().bottom == y - 1) {
      Line &line = lines.back();
      line.bottom = y;
      line.left = std::min(line.left, left);
      line.right = std::max(line.right, right);
    } else {
      lines.push_back({y, y, left, right});
    }
  }
  if (lines.size() != 3)
    return placed;
  const int left = std::min({lines[0].left, lines[1].left, lines[2].left});
  const int right = std::max({lines[0].right, lines[1].right, lines[2].right});
  // The padding is 3 pixels; glyphs stand a few pixels inside the text's box.
  constexpr int kNear = 8;
  const auto near = [](int a, int b, int within) { return std::abs(a - b) <= within; };
  if (near(lines[0].top, 3, 2 * kNear))
    placed.valign = "top";
  else if (near(lines[2].bottom, height - 1 - 3, 2 * kNear))
    placed.valign = "bottom";
  if (near(left, 3, kNear))
    placed.halign = "left";
  else if (near(right, width - 1 - 3, kNear))
    placed.halign = "right";
  else if (near(left + right, width - 1, kNear))
    placed.halign = "center";
  // The first line against the longest, the second.
  const Line &first = lines[0], &longest = lines[1];
  if (near(first.left, longest.left, 4))
    placed.line_align = "left";
  else if (near(first.right, longest.right, 4))
    placed.line_align = "right";
  else if (near(first.left + first.right, longest.left + longest.right, 4))
    placed.line_align = "center";
  if (placed.valign.empty() || placed.halign.empty() || placed.line_align.empty())
    return placed;
  placed.width = width;
  placed.height = height;
  return placed;
}

// The grid's 36 pictures of about a second each (18 placements at 640 × 480, then 18 at
// 639 × 479), looked at all along. A picture shows for the part of its second after the pipeline
// prerolled, which a loaded machine may make too short to see (with the tests running side by
// side here, half to all of them showed): not all are asked for, but each one seen in its
// place in the grid's order and at the place its alignments say.
TEST_F(WindowPrograms, TextAlignmentGridPutsTheTextWhereEachAlignmentSays) {
  std::vector<Placement> expected;
  for (const auto &[width, height] : {std::pair{640, 480}, std::pair{639, 479}})
    for (const char *valign : {"bottom", "top"})
      for (const char *halign : {"left", "center", "right"})
        for (const char *line_align : {"left", "center", "right"})
          expected.push_back({width, height, valign, halign, line_align});

  // The screen read through a connection of the test's own: a look takes a few milliseconds,
  // where starting xwd from this large process takes a tenth of a second or more.
  Display *display = XOpenDisplay(xvfb().display().c_str());
  ASSERT_NE(display, nullptr);
  pmf::test::RunningProgram program({example("text-alignment-grid")}, env());
  ASSERT_TRUE(program.started());
  std::vector<Placement> samples;  // what the looks showed, in order
  int looks = 0;
  for (const gint64 end = g_get_monotonic_time() + pmf::test::bound_us(90 * G_USEC_PER_SEC);
       g_get_monotonic_time() < end && (samples.empty() || !(samples.back() == expected.back()));
       ++looks) {
    const Placement placed = placement_of(screen_of(display));
    if (placed.width > 0)
      samples.push_back(placed);
    g_usleep(10 * 1000);
  }
  XCloseDisplay(display);
  const ProgramRun run = program.finish(60 * G_USEC_PER_SEC);
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.out, "Now with odd width/height ...\n");

  std::string seen_text;
  std::size_t next = 0;  // the first of |expected| that may come yet
  int seen[2] = {0, 0};  // placements seen at each size
  for (const Placement &placed : samples) {
    if (next > 0 && placed == expected[next - 1])
      continue;
    seen_text += placed.text() + "\n";
    const auto at = std::find(expected.begin() + long(next), expected.end(), placed);
    EXPECT_NE(at, expected.end()) << "out of order or not the grid's: " << placed.text() << "\n"
                                  << seen_text;
    if (at == expected.end())
      continue;
    next = std::size_t(at - expected.begin()) + 1;
    ++seen[placed.width == 640 ? 0 : 1];
  }
  seen_text += std::to_string(looks) + " looks, " + std::to_string(samples.size()) + " placed\n";
  EXPECT_GE(seen[0], 8) << seen_text;
  EXPECT_GE(seen[1], 8) << seen_text;
}

}  // namespace
