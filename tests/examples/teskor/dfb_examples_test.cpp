// The DirectFB programs on DirectFB's fbdev system over the simulated framebuffer
// (libpmffbsim.so preloaded): the screen is read back from the framebuffer's memory file at
// the page shown, and keys and pointer moves reach pmfdfb through the simulated event device,
// which DirectFB's linux_input driver reads (its console keyboard driver is off: no terminal).

#include "tests/examples/example_runs.h"
#include "tests/examples/window_runs.h"
#include "tests/support/pmf_test_bound.h"
#include "tests/support/pmf_test_soundcard.h"

#include <gtest/gtest.h>
#include <linux/input.h>
#include <sys/time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

using pmf::test::EnvChanges;
using pmf::test::example;
using pmf::test::ProgramRun;
using pmf::test::RunningProgram;
using pmf::test::Screenshot;
using pmf::test::TempDir;

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A console of the simulated framebuffer (32 bits a pixel) and, beside it, the event device,
// for one program run in |dir()|.
class SimulatedConsole {
 public:
  explicit SimulatedConsole(const std::string &size = "640x480") : size_(size) {
    dir_.write_file("events", "");
  }

  const TempDir &dir() const { return dir_; }

  // What the program needs to run on the console. DirectFB keeps the name of every input
  // device it is told of to the end (libdirectfb's linux_input module, unloaded by then, so
  // that no suppression can name it): with the event device, leaks are not looked for.
  EnvChanges env(bool with_events) const {
    EnvChanges env{{"LD_PRELOAD", PMF_FBSIM_LIBRARY},
                   {"PMF_FBSIM_MEMORY", dir_.path("fb")},
                   {"PMF_FBSIM_SCREEN", size_},
                   {"ASAN_OPTIONS", asan_options(with_events)}};
    if (with_events)
      env["PMF_FBSIM_EVENTS"] = dir_.path("events");
    return env;
  }

  // The test's sanitizer options, with the preloaded library loaded before the sanitizer's.
  static std::string asan_options(bool with_events) {
    const char *inherited = g_getenv("ASAN_OPTIONS");
    std::string options = inherited && *inherited ? std::string(inherited) + ":" : "";
    return options + "verify_asan_link_order=0" + (with_events ? ":detect_leaks=0" : "");
  }

  // DirectFB's options: its fbdev system without a virtual terminal, and no input driver that
  // would look for devices of the machine (console keyboard, mice, joysticks, LIRC, hot-plug).
  // Without DirectFB's own signal handlers (which "quiet" would also silence), a crash is the
  // sanitizer's to report, with its stack, in the error output the test prints.
  static std::string dfb_options(bool with_events) {
    std::string options =
        "--dfb:system=fbdev,no-vt,quiet,no-sighandler,disable-module=keyboard,"
        "disable-module=ps2mouse,"
        "disable-module=joystick,disable-module=lirc,disable-module=input_hub";
    if (with_events)
      options += ",linux-input-force,linux-input-devices=/dev/input/event0";
    return options;
  }

  // The page of the framebuffer shown now; empty before the program set its mode.
  Screenshot shown() const {
    std::istringstream mode(read_file(dir_.path("fb.mode")));
    unsigned xres = 0, yres = 0, xres_virtual = 0, yres_virtual = 0, xoffset = 0, yoffset = 0,
             bpp = 0, line_length = 0;
    mode >> xres >> yres >> xres_virtual >> yres_virtual >> xoffset >> yoffset >> bpp >>
        line_length;
    const std::string memory = read_file(dir_.path("fb"));
    Screenshot shot;
    const std::size_t start = std::size_t(yoffset) * line_length + std::size_t(xoffset) * 4;
    if (!mode || bpp != 32 || memory.size() < start + std::size_t(line_length) * yres)
      return shot;
    shot.width = int(xres);
    shot.height = int(yres);
    for (unsigned y = 0; y < yres; ++y)
      for (unsigned x = 0; x < xres; ++x) {
        const auto *p = reinterpret_cast<const unsigned char *>(memory.data() + start +
                                                                y * line_length + x * 4);
        shot.pixels.push_back(std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0]);
      }
    return shot;
  }

  // Waits up to |seconds| for a screen that |good| accepts; the last screen seen.
  Screenshot wait_for(const std::function<bool(const Screenshot &)> &good, int seconds) const {
    const gint64 end = g_get_monotonic_time() + pmf::test::bound_us(seconds * G_USEC_PER_SEC);
    Screenshot shot = shown();
    while (!(shot.width > 0 && good(shot)) && g_get_monotonic_time() < end) {
      g_usleep(100 * 1000);
      shot = shown();
    }
    return shot;
  }

  // Appends events, each followed by a report's end, to the device's feed.
  void send(const std::vector<input_event> &events) const {
    std::ofstream out(dir_.path("events"), std::ios::binary | std::ios::app);
    for (input_event event : events) {
      timeval now{};
      gettimeofday(&now, nullptr);
      event.input_event_sec = now.tv_sec;
      event.input_event_usec = now.tv_usec;
      input_event sync = event;
      sync.type = EV_SYN;
      sync.code = SYN_REPORT;
      sync.value = 0;
      out.write(reinterpret_cast<const char *>(&event), sizeof event);
      out.write(reinterpret_cast<const char *>(&sync), sizeof sync);
    }
  }
  void key(std::uint16_t code, bool down) const { send({event(EV_KEY, code, down ? 1 : 0)}); }
  void tap(std::uint16_t code) const {
    key(code, true);
    key(code, false);
  }

  static input_event event(std::uint16_t type, std::uint16_t code, std::int32_t value) {
    input_event event{};
    event.type = type;
    event.code = code;
    event.value = value;
    return event;
  }

 private:
  TempDir dir_;
  std::string size_;
};

// |name| run in |console|'s directory with its options and |args|.
std::unique_ptr<RunningProgram> start(const SimulatedConsole &console, const std::string &name,
                                      bool with_events, const std::vector<std::string> &args = {},
                                      EnvChanges env = pmf::test::NullSinks().env()) {
  std::vector<std::string> argv{"/usr/bin/env", "-C", console.dir().path(), example(name),
                                SimulatedConsole::dfb_options(with_events)};
  argv.insert(argv.end(), args.begin(), args.end());
  for (const auto &[key, value] : console.env(with_events))
    env[key] = value;
  return std::make_unique<RunningProgram>(argv, env);
}

bool near(std::uint32_t pixel, int r, int g, int b, int tolerance) {
  return std::abs(Screenshot::red(pixel) - r) <= tolerance &&
         std::abs(Screenshot::green(pixel) - g) <= tolerance &&
         std::abs(Screenshot::blue(pixel) - b) <= tolerance;
}

std::string rgb(std::uint32_t pixel) {
  char text[16];
  g_snprintf(text, sizeof text, "#%06x", pixel);
  return text;
}

// The top row of the test pattern: seven bars of 75 % white, yellow, cyan, green, magenta,
// red and blue.
bool shows_colour_bars(const Screenshot &shot) {
  if (shot.width < 14)
    return false;
  static const int bars[7][3] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                                 {191, 0, 191},   {191, 0, 0},   {0, 0, 191}};
  for (int i = 0; i < 7; ++i) {
    const int x = (2 * i + 1) * shot.width / 14;
    if (!near(shot.at(x, shot.height / 4), bars[i][0], bars[i][1], bars[i][2], 3))
      return false;
  }
  return true;
}

TEST(FullscreenSurfaceDemo, ShowsTheTestPatternFullScreenForTwentySeconds) {
  const SimulatedConsole console("320x240");
  const gint64 started = g_get_monotonic_time();
  auto program = start(console, "fullscreen-surface-demo", false);
  ASSERT_TRUE(program->started());
  const Screenshot shot = console.wait_for(shows_colour_bars, 15);
  EXPECT_TRUE(shot.width > 0 && shows_colour_bars(shot))
      << "the screen's top left: " << (shot.width ? rgb(shot.at(0, 0)) : "none");
  // Over the whole screen: the bars' row, down to the last line.
  if (shot.width > 0) {
    EXPECT_EQ(shot.width, 320);
    EXPECT_TRUE(near(shot.at(319, 100), 0, 0, 191, 3)) << rgb(shot.at(319, 100));
    EXPECT_TRUE(near(shot.at(10, 100), 191, 191, 191, 3)) << rgb(shot.at(10, 100));
  }
  const ProgramRun run = program->finish(40 * G_USEC_PER_SEC);
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_GE(g_get_monotonic_time() - started, 20 * G_USEC_PER_SEC);
  // What the screen shows once the program has ended is DirectFB's own doing as it shuts down
  // (it gives the framebuffer back in the mode it found): black in about one run of eight.
}

// Without the framebuffer DirectFB cannot start: the program ends at once, DirectFB's error
// said. (DirectFB 1.7's message thread may crash the process as DirectFB shuts down after the
// failed start, before the program's own report of the failed call gets out: a status or a
// signal, but never a success.)
TEST(FullscreenSurfaceDemo, EndsWithoutAFramebuffer) {
  for (const char *name : {"fullscreen-surface-demo", "pmfdfb"}) {
    SCOPED_TRACE(name);
    const SimulatedConsole console;
    const gint64 started = g_get_monotonic_time();
    std::vector<std::string> argv{"/usr/bin/env", "-C", console.dir().path(), example(name),
                                  "--dfb:system=fbdev,no-vt,fbdev=" + console.dir().path("none")};
    const ProgramRun run = pmf::test::run_program(argv, pmf::test::NullSinks().env());
    EXPECT_NE(run.exit_status, 0);
    EXPECT_NE(run.err.find("Error opening '" + console.dir().path("none") + "'"), std::string::npos)
        << run.err;
    EXPECT_LT(g_get_monotonic_time() - started, 15 * G_USEC_PER_SEC);
  }
}

// pmfdfb's files: a TrueType font and an opaque green logo of the window's size.
void make_pmfdfb_files(const SimulatedConsole &console) {
  const std::string font = read_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  ASSERT_FALSE(font.empty()) << "fonts-dejavu-core is missing";
  console.dir().write_file("decker.ttf", font);
  const ProgramRun logo = pmf::test::run_program(
      {"/usr/bin/ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
       "color=c=0x20c040:s=512x145", "-frames:v", "1", console.dir().path("dfblogo.png")},
      {});
  ASSERT_EQ(logo.exit_status, 0) << logo.err;
}

// The logo's colour, seen through a window of some opacity over black.
bool shows_logo_at(const Screenshot &shot, int x, int y) {
  const std::uint32_t p = shot.at(x, y);
  const double opacity = Screenshot::green(p) / 192.0;
  return opacity > 0.3 && near(p, int(32 * opacity), Screenshot::green(p), int(64 * opacity), 4);
}

// A row of window 1 (at 200, 200, 512 × 145) below window 2 (at 20, 120, 300 × 200): the logo
// over the black background.
constexpr int kLogoRow = 330;

// The column where window 1's logo starts on the row |y| (after its frame); -1 if none.
int logo_left(const Screenshot &shot, int y) {
  for (int x = 0; x + 2 < shot.width; ++x)
    if (shows_logo_at(shot, x, y) && shows_logo_at(shot, x + 1, y) && shows_logo_at(shot, x + 2, y))
      return x;
  return -1;
}

// The first row (and its first column) where |colour| shows exactly; {-1, -1} if nowhere.
std::pair<int, int> first_seen(const Screenshot &shot, int r, int g, int b, int rows) {
  for (int y = 0; y < rows && y < shot.height; ++y)
    for (int x = 0; x < shot.width; ++x)
      if (near(shot.at(x, y), r, g, b, 1))
        return {y, x};
  return {-1, -1};
}

TEST(Pmfdfb, DrawsTheInstructionsThePanelAndTheLogoThenEscapeEndsItWith42) {
  const SimulatedConsole console;
  make_pmfdfb_files(console);
  auto program = start(console, "pmfdfb", true);
  ASSERT_TRUE(program->started());
  // The four lines of instructions, one under the other from the top left, each in its colour.
  static const int colours[4][3] = {
      {207, 207, 255}, {207, 223, 207}, {207, 239, 159}, {207, 255, 111}};
  const auto lines_shown = [](const Screenshot &s) {
    for (const auto &c : colours)
      if (first_seen(s, c[0], c[1], c[2], 80).first < 0)
        return false;
    return true;
  };
  // The whole picture, once DirectFB has put it together, with the instructions the same on
  // two screens running: the framebuffer is read while the program may still be drawing or
  // flipping (the active window's opacity keeps changing, the rows above the windows do not).
  std::vector<std::uint32_t> previous_top;
  const auto settled_top = [&](const Screenshot &s) {
    const auto end = s.pixels.begin() + std::min<std::ptrdiff_t>(s.pixels.size(), s.width * 80);
    std::vector<std::uint32_t> top(s.pixels.begin(), end);
    const bool same = top == previous_top;
    previous_top = std::move(top);
    return same;
  };
  const Screenshot shot = console.wait_for(
      [&](const Screenshot &s) {
        return settled_top(s) && lines_shown(s) && logo_left(s, kLogoRow) >= 0 &&
               s.at(60, 160) != 0;
      },
      20);
  ASSERT_GT(shot.width, 0) << "nothing shown";
  int previous_row = -1;
  for (const auto &c : colours) {
    const auto [row, column] = first_seen(shot, c[0], c[1], c[2], 80);
    EXPECT_GT(row, previous_row) << c[0] << "," << c[1] << "," << c[2];
    EXPECT_GE(column, 0);
    EXPECT_LT(column, 20) << "the line starts at the left edge";
    previous_row = row;
  }
  // Window 2, 300 × 200 at 20, 120: the green panel (its colour's alpha over black) in a frame.
  EXPECT_TRUE(near(shot.at(60, 160), 72, 90, 0, 3)) << rgb(shot.at(60, 160));
  EXPECT_TRUE(near(shot.at(20, 160), 0, 36, 12, 3)) << rgb(shot.at(20, 160));
  EXPECT_TRUE(near(shot.at(15, 160), 0, 0, 0, 1)) << rgb(shot.at(15, 160));
  // Window 1 at 200, 200: the logo inside its red frame.
  EXPECT_EQ(logo_left(shot, kLogoRow), 201);
  EXPECT_GT(Screenshot::red(shot.at(200, kLogoRow)),
            2 * Screenshot::green(shot.at(200, kLogoRow)) + 10)
      << rgb(shot.at(200, kLogoRow));
  EXPECT_TRUE(shows_logo_at(shot, 600, 340)) << rgb(shot.at(600, 340));

  console.tap(KEY_ESC);
  const ProgramRun run = program->finish(20 * G_USEC_PER_SEC);
  EXPECT_EQ(run.exit_status, 42) << "ended by signal " << run.term_signal << "\n" << run.err;
}

TEST(Pmfdfb, QuitsOnQAndOnTheRightButton) {
  struct Case {
    const char *name;
    std::vector<std::pair<std::uint16_t, bool>> keys;  // code, down
  };
  const Case cases[] = {
      {"q", {{KEY_Q, true}, {KEY_Q, false}}},
      {"Q", {{KEY_LEFTSHIFT, true}, {KEY_Q, true}, {KEY_Q, false}, {KEY_LEFTSHIFT, false}}},
      {"right button", {{BTN_RIGHT, true}, {BTN_RIGHT, false}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const SimulatedConsole console;
    make_pmfdfb_files(console);
    auto program = start(console, "pmfdfb", true);
    ASSERT_TRUE(program->started());
    ASSERT_GT(
        console.wait_for([](const Screenshot &s) { return logo_left(s, kLogoRow) >= 0; }, 20).width,
        0);
    for (const auto &[code, down] : c.keys)
      console.key(code, down);
    const ProgramRun run = program->finish(20 * G_USEC_PER_SEC);
    EXPECT_EQ(run.exit_status, 42) << "ended by signal " << run.term_signal << "\n" << run.err;
  }
}

// The arrow keys move the active window (the logo's, which has the focus) by a pixel each;
// while the left button drags it they do nothing, and the window follows the pointer.
TEST(Pmfdfb, ArrowKeysAndDraggingMoveTheActiveWindow) {
  const SimulatedConsole console;
  make_pmfdfb_files(console);
  auto program = start(console, "pmfdfb", true);
  ASSERT_TRUE(program->started());
  ASSERT_EQ(logo_left(console.wait_for(
                          [](const Screenshot &s) { return logo_left(s, kLogoRow) >= 0; }, 20),
                      kLogoRow),
            201);
  for (int i = 0; i < 10; ++i)
    console.tap(KEY_RIGHT);
  EXPECT_EQ(logo_left(console.wait_for(
                          [](const Screenshot &s) { return logo_left(s, kLogoRow) != 201; }, 10),
                      kLogoRow),
            211);

  // The program moves a dragged window once per turn of its loop (every 10 ms or so): the
  // steps of a drag come as a hand makes them, apart. Small steps, which DirectFB's pointer
  // takes as they come (no acceleration below its threshold).
  const auto pause = [] { g_usleep(200 * 1000); };
  console.key(BTN_LEFT, true);
  pause();
  for (int i = 0; i < 10; ++i)
    console.tap(KEY_LEFT);
  pause();
  for (int i = 0; i < 8; ++i) {
    console.send({SimulatedConsole::event(EV_REL, REL_X, 3)});
    g_usleep(30 * 1000);
  }
  pause();
  console.key(BTN_LEFT, false);
  EXPECT_EQ(logo_left(console.wait_for(
                          [](const Screenshot &s) { return logo_left(s, kLogoRow) != 211; }, 10),
                      kLogoRow),
            235);

  console.tap(KEY_ESC);
  const ProgramRun run = program->finish(20 * G_USEC_PER_SEC);
  EXPECT_EQ(run.exit_status, 42) << "ended by signal " << run.term_signal << "\n" << run.err;
}

// With a media file: its video in window 3 (at 10, 10), which takes the video's size, and its
// sound on the tests' card.
TEST(Pmfdfb, PlaysTheFilesVideoInTheThirdWindowAndItsSoundOnAlsa) {
  const SimulatedConsole console;
  make_pmfdfb_files(console);
  const std::string clip =
      pmf::test::make_media(console.dir(), "clip.avi", "color=c=0xd02020:s=160x120:r=10:d=30",
                            {"-f", "lavfi", "-i", "sine=f=440:r=44100:d=30", "-ac", "1", "-c:v",
                             "mjpeg", "-q:v", "2", "-c:a", "pcm_s16le"});
  const pmf::test::TestSoundCard card("S16_LE", 1, 44100);
  auto program = start(console, "pmfdfb", true, {clip}, card.env());
  ASSERT_TRUE(program->started());
  // The video's red beyond the window's first 100 × 100: it was resized to 160 × 120.
  const auto red = [](std::uint32_t p) {
    return Screenshot::red(p) > 180 && Screenshot::green(p) < 60 && Screenshot::blue(p) < 60;
  };
  const auto shows_video = [red](const Screenshot &s) {
    return red(s.at(90, 70)) && red(s.at(160, 115));
  };
  const Screenshot shot = console.wait_for(shows_video, 30);
  EXPECT_TRUE(shot.width > 0 && shows_video(shot))
      << (shot.width ? rgb(shot.at(90, 70)) + " " + rgb(shot.at(160, 115)) : "nothing shown");
  if (shot.width > 0)
    EXPECT_TRUE(near(shot.at(175, 70), 0, 0, 0, 1)) << "the window ends with the video";
  const gint64 end = g_get_monotonic_time() + pmf::test::bound_us(20 * G_USEC_PER_SEC);
  while (pmf::test::without_silence(card.played()).size() < 4410 * 2 &&
         g_get_monotonic_time() < end)
    g_usleep(100 * 1000);
  EXPECT_GE(pmf::test::without_silence(card.played()).size(), 4410u * 2) << "no sound played";

  console.tap(KEY_ESC);
  const ProgramRun run = program->finish(20 * G_USEC_PER_SEC);
  EXPECT_EQ(run.exit_status, 42) << "ended by signal " << run.term_signal << "\n" << run.err;
}

TEST(Pmfdfb, AMissingFontOrLogoIsAFatalDirectFBError) {
  struct Case {
    const char *missing;
    const char *call;
  };
  const Case cases[] = {
      {"decker.ttf", "dfb->CreateFont (dfb, \"decker.ttf\", &desc, &font)"},
      {"dfblogo.png", "dfb->CreateImageProvider (dfb, \"dfblogo.png\", &provider)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.missing);
    const SimulatedConsole console;
    make_pmfdfb_files(console);
    ASSERT_EQ(std::remove(console.dir().path(c.missing).c_str()), 0);
    auto program = start(console, "pmfdfb", false);
    const ProgramRun run = program->finish(20 * G_USEC_PER_SEC);
    EXPECT_NE(run.exit_status, 0);
    EXPECT_NE(run.exit_status, 42);
    const std::size_t at = run.err.find("pmfdfb <");
    ASSERT_NE(at, std::string::npos) << run.err;
    EXPECT_NE(run.err.find(">:\n\t", at), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.call, at), std::string::npos) << run.err;
  }
}

}  // namespace
