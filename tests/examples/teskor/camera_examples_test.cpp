// The Teskor set's camera programs run as a user runs them, in a directory of their own: the
// captures they leave there read back by djpeg and ffprobe, their reports, and their exit
// statuses.

#include "tests/support/pmf_test_bound.h"
#include "tests/support/pmf_test_program.h"
#include "tests/support/pmf_test_tempdir.h"
#include "tests/support/pmf_test_xvfb.h"

// GoogleTest before Xlib, whose None and Bool macros would break its declarations.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

using pmf::test::lines_of;
using pmf::test::ProgramRun;

// run_in() hands this path to "env -C", which changes directory before it starts the program, so
// PMF_EXAMPLES_DIR has to be absolute: a relative one would be looked up below the temporary
// directory.
std::string example(const std::string &name) {
  return std::string(PMF_EXAMPLES_DIR) + "/" + name;
}

// A tool that is not in PATH keeps its bare name, so it is the run itself that fails and the
// caller's check that shows it. GLib allocates the path found, hence the copy before g_free().
std::string tool(const char *name) {
  gchar *path = g_find_program_in_path(name);
  std::string result = path ? path : name;
  g_free(path);
  return result;
}

// Runs |name| with |args| in |dir|.
ProgramRun run_in(const pmf::test::TempDir &dir, const std::string &name,
                  std::vector<std::string> args, const pmf::test::EnvChanges &env = {}) {
  // |args| is a copy, so the prefix goes in front without touching the caller's list: {"--mode=2"}
  // becomes env -C <dir> <program> --mode=2. Changing directory in the child leaves the test
  // process's own directory alone, and files the programs name relatively land in |dir|.
  args.insert(args.begin(), {tool("env"), "-C", dir.path(), example(name)});
  return pmf::test::run_program(args, env);
}

// A file that cannot be opened gives an empty string, not an error, so a wrong |relative| shows up
// later, when the program loads the copy written from it.
std::string read_source(const std::string &relative) {
  std::ifstream in(std::string(PMF_SOURCE_DIR) + "/" + relative, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// True for directories as well as files. The gboolean becomes a bool here, which lets a test
// compare it with a bool field of its table.
bool exists(const std::string &path) {
  return g_file_test(path.c_str(), G_FILE_TEST_EXISTS);
}

// Opened at its end, the stream's position is the size. A missing file counts as 0 bytes, so a
// comparison with an expected size fails in the ordinary way.
gsize file_size(const std::string &path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  return in ? gsize(in.tellg()) : 0;
}

// The size djpeg decodes |path| to, as "WxH" ("" when it cannot).
std::string decoded_size(const std::string &path) {
  // djpeg has to decode the entire picture to write it as PNM, and it ends with a non-zero status
  // on damaged or cut-off data too. That makes this a test for a complete file, which
  // wait_for_jpeg() relies on while a program is still writing.
  const ProgramRun run = pmf::test::run_program({tool("djpeg"), "-pnm", path}, {});
  if (run.exit_status != 0)
    return "";
  std::smatch m;
  // P5 is a grey picture and P6 a colour one; width and height follow. Output starting "P6", "640
  // 480" yields "640x480".
  static const std::regex header(R"(^P[56]\s+(\d+)\s+(\d+))");
  // The matches point into run.out, so they are copied out with str() while |run| still lives.
  return std::regex_search(run.out, m, header) ? m[1].str() + "x" + m[2].str() : "";
}

// ffprobe's "codec,width,height,duration" line per stream of |path|.
std::vector<std::string> streams(const std::string &path) {
  // "p=0" drops the section name from the front of each line, so a video stream's line begins with
  // its codec, as in "mjpeg,320,240,2.000000". An audio stream has no width or height to report.
  const ProgramRun run =
      pmf::test::run_program({tool("ffprobe"), "-v", "error", "-show_entries",
                              "stream=codec_name,width,height,duration", "-of", "csv=p=0", path},
                             {});
  // A file that is missing or cannot be read gives no lines, which the callers catch by asserting
  // two streams before they index or parse anything.
  return run.exit_status == 0 ? lines_of(run.out) : std::vector<std::string>{};
}

TEST(CameraBin2Test, StillImagesAtTheAskedSizeWithThePreviewAndTheReport) {
  pmf::test::TempDir dir;
  const ProgramRun run = run_in(
      dir, "pmf-camerabin2-test",
      {"--no-xwindow", "--video-source=videotestsrc", "--capture-total=3", "--image-width=640",
       "--image-height=480", "--preview-caps=video/x-raw-rgb,width=160,height=120",
       "--performance-measure", "--performance-targets=1.5"});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  for (const char *name : {"test_0000.jpg", "test_0001.jpg", "test_0002.jpg"})
    EXPECT_EQ(decoded_size(dir.path(name)), "640x480") << name;
  EXPECT_FALSE(exists(dir.path("test_0003.jpg")));
  // 57600 bytes is one 160x120 picture at three bytes a pixel. Three captures were made, so
  // previews appended to each other would come to 172800: each must replace the one before.
  EXPECT_EQ(file_size(dir.path("test_vga.rgb")), 160u * 120u * 3u);

  const std::vector<std::string> lines = lines_of(run.out);
  // The patterns in the order the report must print them. One performance target is given, so
  // start-up shows 01.500000000 and the mode change 00.000000000. Row 00 has a zero shot to shot
  // time because no shot came before it.
  const std::vector<std::regex> expected = {
      std::regex(R"(-- Performance results --)"),
      std::regex(R"(Startup time: \d\d\.\d{9}; Target: 01\.500000000)"),
      std::regex(R"(Change mode time: \d\d\.\d{9}; Target: 00\.000000000)"),
      std::regex(
          R"(   \| Shot to save \|Shot to snapshot\| Shot to shot \|Preview to precap\| Shot to buffer)"),
      std::regex(
          R"(00 \| \d\d\.\d{9} \| \d\d\.\d{9}   \| 00\.000000000 \| \d\d\.\d{9}    \| \d\d\.\d{9})"),
      std::regex(R"(01 \| .*)"),
      std::regex(R"(02 \| .*)"),
      std::regex(
          R"(    Stats             \|     MIN      \|     MAX      \|     AVG      \| AVG wo First \|   Target     \| Diff )"),
      std::regex(R"(Shot to shot          \| .*)"),
      std::regex(R"(Shot to save          \| .*)"),
      std::regex(R"(Shot to snapshot      \| .*)"),
      std::regex(R"(Preview to precapture \| .*)"),
      std::regex(R"(Shot to buffer        \| .*)")};
  // |at| is the next pattern to be met. Lines that do not match it are passed over, so other
  // output may stand between the report's lines, but a line that comes too early is not counted
  // and leaves |at| short.
  size_t at = 0;
  for (const std::string &line : lines)
    if (at < expected.size() && std::regex_match(line, expected[at]))
      ++at;
  // On a failure |at| is the index of the first pattern not found: 4 means that row 00 was missing
  // or malformed.
  EXPECT_EQ(at, expected.size()) << run.out;
}

// With one capture there is no shot to shot: its minimum and average are none.
TEST(CameraBin2Test, OneCaptureReportsShotToShotAsNone) {
  // Both runs share this directory and the same options; what differs is that "shots" exists for
  // the second.
  pmf::test::TempDir dir;
  const ProgramRun run = run_in(dir, "pmf-camerabin2-test",
                                {"--no-xwindow", "--video-source=videotestsrc",
                                 "--performance-measure", "--directory=" + dir.path("shots")},
                                {});
  // The directory must exist: the bin reports the file it cannot write, and the program still
  // ends with status 0.
  EXPECT_EQ(run.exit_status, 0);
  // The message is looked for on standard output, since the exit status alone does not tell this
  // run from a good one.
  EXPECT_NE(run.out.find("Error: "), std::string::npos) << run.out;
  dir.make_dir("shots");
  const ProgramRun again = run_in(dir, "pmf-camerabin2-test",
                                  {"--no-xwindow", "--video-source=videotestsrc",
                                   "--performance-measure", "--directory=" + dir.path("shots")});
  ASSERT_EQ(again.exit_status, 0) << again.err;
  // No image size was asked for here, so this is also the check of the size used without one.
  EXPECT_EQ(decoded_size(dir.path("shots/test_0000.jpg")), "320x240");
  // The columns are MIN, MAX, AVG and AVG wo First: with no interval measured, the minimum and the
  // average show 99.999999999, the other two 00.000000000.
  EXPECT_NE(again.out.find("Shot to shot          | 99.999999999 | 00.000000000 | 99.999999999 | "
                           "00.000000000 |"),
            std::string::npos)
      << again.out;
}

// How far a clip's length may be from the seconds asked: it holds what the pipeline made while
// the program recorded for that long by the wall clock, which is less on a loaded machine (or
// more, what waited in the queues), so the margin grows as the test-wide bounds do.
double clip_margin(double least) {
  // With a scale of 1, 0.25 is raised to |least|; a scale of 4 gives 1.0 s; a scale of 10 would
  // give 2.5 s and is cut to 1.5 s. The cap stays below the 2 s the tests ask for, so a clip of no
  // length fails however slow the machine. |least| must not exceed 1.5, as std::clamp needs
  // ordered limits.
  return std::clamp(0.25 * pmf::test::bound_scale(), least, 1.5);
}

TEST(CameraBin2Test, VideoClipsOfTheAskedLength) {
  pmf::test::TempDir dir;
  // Mode 2 has to be asked for: without --mode this program takes pictures, as the tests above do.
  const ProgramRun run = run_in(dir, "pmf-camerabin2-test",
                                {"--no-xwindow", "--video-source=videotestsrc", "--mode=2",
                                 "--capture-time=2", "--capture-total=2"});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  for (const char *name : {"test_0000.mp4", "test_0001.mp4"}) {
    const std::vector<std::string> found = streams(dir.path(name));
    ASSERT_EQ(found.size(), 2u) << name;
    // Stays 0 when no stream is MJPEG at 320x240, and 0 is too far from 2.0 for any margin, so a
    // wrong codec or size fails the length check below.
    double video = 0;
    bool audio = false;
    // The two streams may come in either order, so each line is tried as video and as audio.
    for (const std::string &line : found) {
      // The prefix is 14 characters long, so substr(14) is the duration: "mjpeg,320,240,2.000000"
      // gives 2.0.
      if (line.rfind("mjpeg,320,240,", 0) == 0)
        video = std::stod(line.substr(14));
      // A prefix, so that 16-bit samples of either byte order pass. The "audio ||" keeps a stream
      // already found when the video line comes second.
      audio = audio || line.rfind("pcm_s16", 0) == 0;
    }
    EXPECT_NEAR(video, 2.0, clip_margin(0.5)) << name;
    EXPECT_TRUE(audio) << name;
  }
  EXPECT_FALSE(exists(dir.path("test_0002.mp4")));
}

TEST(CameraBin2Test, CapturesFromTheSimulatedV4l2Camera) {
  pmf::test::TempDir dir;
  // Four frames of 320x240 at YUYV's two bytes a pixel, 153600 bytes each. The simulator's script
  // below must name the same size and format, or the file would not divide into whole frames.
  const std::string frames = dir.write_file("frames.yuv", std::string(4 * 320 * 240 * 2, '\x80'));
  const std::string config =
      dir.write_file("sim.ini",
                     "[/dev/video0]\nkind=capture\ncard=Scripted camera\nminor=0\n"
                     "formats=YUYV 320x240@30/1\nframes=" +
                         frames + "\n");
  // The picture asked for is 160x120 while the camera gives 320x240, so the size checked below
  // shows that the image was scaled. AddressSanitizer expects its runtime first among the loaded
  // libraries and would stop the program because of the preloaded simulator;
  // verify_asan_link_order=0 turns that check off.
  const ProgramRun run =
      run_in(dir, "pmf-camerabin2-test",
             {"--no-xwindow", "--video-source=v4l2src", "--video-device=/dev/video0",
              "--image-width=160", "--image-height=120"},
             {{"LD_PRELOAD", PMF_V4L2SIM_LIBRARY},
              {"PMF_V4L2SIM", config},
              {"ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0"}});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(decoded_size(dir.path("test_0000.jpg")), "160x120");
}

TEST(CameraBin2Test, ExitStatuses) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char *out;  // a text standard output holds
  };
  const Case cases[] = {
      {{"--no-such-option"}, 1, "Error initializing: "},
      {{"--mode=x"}, 1, "Error initializing: "},
      // Elements that cannot be made are told of; only bad options end with status 1.
      {{"--no-xwindow", "--video-source=videotestsrc", "--viewfinder-sink=nosuchsink"}, 0, ""},
      {{"--no-xwindow", "--video-source=nosuchsource"}, 0, ""},
      {{"--no-xwindow", "--video-source=videotestsrc", "--image-pp=nosuchfilter"}, 0, ""},
      {{"--no-xwindow", "--video-source=videotestsrc", "--flags=no-image-conversion"}, 0, ""},
  };
  // A directory for each case, so that no case finds files left by another.
  for (const Case &c : cases) {
    pmf::test::TempDir dir;
    const ProgramRun run = run_in(dir, "pmf-camerabin2-test", c.args);
    // The last argument is the one that sets a case apart, so it names the case in a failure.
    EXPECT_EQ(run.exit_status, c.status) << c.args.back() << "\n" << run.out << run.err;
    EXPECT_NE(run.out.find(c.out), std::string::npos) << c.args.back() << "\n" << run.out;
  }
}

TEST(CameraBinTest, StillImagesInOrderWithTheLatestPreview) {
  pmf::test::TempDir dir;
  // This program's options are spelled differently from pmf-camerabin2-test's: the source is
  // --video-src here and --video-source there.
  const ProgramRun run =
      run_in(dir, "pmf-camerabin-test",
             {"--no-xwindow", "--video-src=videotestsrc", "--mode=0", "--capture-total=3",
              "--image-width=640", "--image-height=480",
              "--preview-caps=video/x-raw-rgb,width=160,height=120", "--src-colorspace=I420"});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  for (const char *name : {"test_0000.jpg", "test_0001.jpg", "test_0002.jpg"})
    EXPECT_EQ(decoded_size(dir.path(name)), "640x480") << name;
  EXPECT_FALSE(exists(dir.path("test_0003.jpg")));
  // One frame of 57600 bytes after three captures: the file is rewritten for each preview, and the
  // count of "writing buffer" lines below shows that there were three.
  EXPECT_EQ(file_size(dir.path("test_vga.rgb")), 160u * 120u * 3u);
  static const std::regex written(
      R"(writing buffer to test_vga\.rgb, elapsed: \d+\.\d\ds, buffer caps: video/x-raw-rgb, width=\(int\)160, height=\(int\)120.*)");
  int previews = 0;
  // regex_match() must fit the whole line and adds 1 when it does, so a preview with other caps is
  // not counted.
  for (const std::string &line : lines_of(run.out))
    previews += std::regex_match(line, written);
  EXPECT_EQ(previews, 3) << run.out;
  // Quiet about its options.
  EXPECT_EQ(run.err.find("ignoring"), std::string::npos) << run.err;
}

TEST(CameraBinTest, VideoClipsOfTheAskedLengthWithMutedSound) {
  pmf::test::TempDir dir;
  // No --mode is given: this program records clips unless told otherwise, the opposite of
  // pmf-camerabin2-test, and its picture tests pass --mode=0.
  const ProgramRun run =
      run_in(dir, "pmf-camerabin-test",
             {"--no-xwindow", "--video-src=videotestsrc", "--capture-time=2", "--capture-total=2",
              "--image-width=320", "--image-height=240", "--mute", "--zoom=150"});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  for (const char *name : {"test_0000.mp4", "test_0001.mp4"}) {
    const std::vector<std::string> found = streams(dir.path(name));
    ASSERT_EQ(found.size(), 2u) << name;
    // Unlike the camerabin2 clips, these are held to an order: video first, then sound. Muting
    // silences the sound but must not drop its stream.
    EXPECT_EQ(found[0].rfind("mjpeg,320,240,", 0), 0u) << found[0];
    // At a scale of 1 the margin is 0.6, so lengths from 1.4 to 2.6 s pass.
    EXPECT_NEAR(std::stod(found[0].substr(14)), 2.0, clip_margin(0.6)) << name;
    EXPECT_EQ(found[1].rfind("pcm_s16", 0), 0u) << found[1];
  }
  EXPECT_FALSE(exists(dir.path("test_0002.mp4")));
}

TEST(CameraBinTest, ExitStatuses) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char *out;  // a text standard output holds
    bool pictures;    // whether a picture is taken
  };
  // Only bad options end with status 1; a failed set-up or a bus error ends the run with 0.
  const Case cases[] = {
      {{"--no-such-option"}, 1, "Error initializing: ", false},
      {{"--capture-total=x"}, 1, "Error initializing: ", false},
      {{"--no-xwindow", "--video-src=videotestsrc", "--video-enc=nosuchencoder"}, 0, "", false},
      {{"--no-xwindow", "--video-src=nosuchsource"}, 0, "", false},
      {{"--no-xwindow", "--video-src=videotestsrc", "--mode=0", "--image-pp=nosuchfilter"},
       0,
       "",
       false},
      // The capture directory must exist: the bin's error ends the run.
      {{"--no-xwindow", "--video-src=videotestsrc", "--mode=0", "--directory=missing"},
       0,
       "Error: ",
       false},
      {{"--no-xwindow", "--video-src=videotestsrc", "--mode=0", "--image-width=64",
        "--image-height=48", "--image-pp=identity,identity", "--image-enc=jpegenc"},
       0,
       "",
       true},
  };
  for (const Case &c : cases) {
    pmf::test::TempDir dir;
    const ProgramRun run = run_in(dir, "pmf-camerabin-test", c.args);
    EXPECT_EQ(run.exit_status, c.status) << c.args.back() << "\n" << run.out << run.err;
    EXPECT_NE(run.out.find(c.out), std::string::npos) << c.args.back() << "\n" << run.out;
    // A failed set-up takes no picture.
    EXPECT_EQ(exists(dir.path("test_0000.jpg")), c.pictures) << c.args.back();
  }
}

// The rows pmf-camera-perf printed, by test number.
std::map<int, std::string> perf_rows(const std::string &out) {
  // Ordered by test number, so begin() is the lowest row. A number printed twice keeps its later
  // line and counts once in size().
  std::map<int, std::string> rows;
  // Two digits between pairs of spaces mark a result row; the heading, with "test" in that column,
  // and the separators do not match.
  static const std::regex row(R"(\|  (\d\d)  \|.*\|)");
  std::smatch m;
  for (const std::string &line : lines_of(out))
    if (std::regex_match(line, m, row))
      rows[std::stoi(m[1].str())] = line;
  return rows;
}

TEST(CameraPerfTest, EveryTestHasItsRow) {
  pmf::test::TempDir dir;
  // One target time is given, and it belongs to the first test: most later rows are expected below
  // with targets other than 500.
  const ProgramRun run =
      run_in(dir, "pmf-camera-perf", {"--video-src=videotestsrc", "--target-times=500"});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const std::string separator =
      "+---------------------------------------------------------------------------------------+";
  const std::vector<std::string> lines = lines_of(run.out);
  // Guards the fixed indexes used below, from the front and from the back.
  ASSERT_GE(lines.size(), 15u) << run.out;
  EXPECT_EQ(lines[1], separator);
  EXPECT_EQ(
      lines[2],
      "| test |  rate   | target  |   avg   |   min   |   max   | trials |     description     |");
  const std::map<int, std::string> rows = perf_rows(run.out);
  // Checked before the calls of rows.at(), which throws for a number that is missing.
  ASSERT_EQ(rows.size(), 9u) << run.out;
  // A measured row: rate, target, average, minimum, maximum, trials and name.
  auto measured = [](const char *target, int trials, const char *name) {
    // |target| must come padded to five characters, as in " 1500". |name| goes into the pattern as
    // it is, so it must hold no character special to a regex. The {3} covers average, minimum and
    // maximum. The test number is left open, because the key given to rows.at() has already fixed
    // it.
    return std::regex(std::string(R"(\|  \d\d  \| +\d+\.\d\d% \|)") + target +
                      R"( ms \|( *\d+ ms \|){3}  +)" + std::to_string(trials) + R"(   \| )" + name +
                      R"( +\|)");
  };
  EXPECT_TRUE(std::regex_match(rows.at(1), measured("  500", 1, "Camera OFF to VF on")))
      << rows.at(1);
  // Row 2 has no measurements, so its text is compared whole.
  EXPECT_EQ(
      rows.at(2),
      "|  02  |                  test not implemented                    | (3A latency)        |");
  const struct {
    int test;
    const char *target;
    int trials;
    const char *name;
  } expected[] = {{3, " 1500", 1, "Shot to snapshot"}, {4, " 2000", 1, "Shot to shot"},
                  {5, "  500", 10, "Serial shooting"}, {6, " 2000", 1, "Shutter lag"},
                  {7, " 3500", 1, "Image saved"},      {8, " 1000", 6, "Mode change"},
                  {9, " 1000", 1, "Video recording"}};
  for (const auto &e : expected)
    EXPECT_TRUE(std::regex_match(rows.at(e.test), measured(e.target, e.trials, e.name)))
        << rows.at(e.test);
  // The footer: the separator and an empty line.
  EXPECT_EQ(lines[lines.size() - 2], separator);
  EXPECT_EQ(lines.back(), "");
  // The serial series numbers its files on from the first (the last of them is taken over by
  // the later tests).
  for (const char *name : {"test_0001.jpg", "test_0009.jpg"})
    EXPECT_EQ(decoded_size(dir.path(name)), "320x240") << name;
}

TEST(CameraPerfTest, SkippedFirstTestAndFailedCreationEndTheRun) {
  struct Case {
    std::vector<std::string> args;
    const char *first_row;  // a text row 1 holds
  };
  // A first target of 0 makes row 1 say that it was skipped; a muxer that cannot be made lets row
  // 1 be printed and stops there. Either way no second row may follow.
  const Case cases[] = {
      {{"--target-times=0,0"}, "test skipped"},
      {{"--video-src=videotestsrc", "--video-mux=nosuchmuxer"}, "Camera OFF to VF on"},
  };
  for (const Case &c : cases) {
    pmf::test::TempDir dir;
    const ProgramRun run = run_in(dir, "pmf-camera-perf", c.args);
    EXPECT_EQ(run.exit_status, 0) << run.err;
    const std::map<int, std::string> rows = perf_rows(run.out);
    // Also ensures that begin() below points at a row.
    ASSERT_EQ(rows.size(), 1u) << run.out;
    EXPECT_NE(rows.begin()->second.find(c.first_row), std::string::npos) << run.out;
  }
  // A bad option is kept out of the table, since it ends with status 1 and prints an error instead
  // of a row.
  pmf::test::TempDir dir;
  const ProgramRun bad = run_in(dir, "pmf-camera-perf", {"--image-width=wide"});
  EXPECT_EQ(bad.exit_status, 1);
  EXPECT_NE(bad.out.find("Error initializing: "), std::string::npos) << bad.out;
}

// The visible top-level window named |name| on |display|, or 0.
Window find_window(Display *display, Window parent, const std::string &name) {
  // Searches depth first through the children of |parent|, not |parent| itself, and stops at the
  // first match. The descent is needed because a window manager may put a program's window inside
  // a frame of its own.
  Window root, up, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, parent, &root, &up, &children, &count))
    return 0;
  Window found = 0;
  for (unsigned int i = 0; i < count && !found; ++i) {
    char *title = nullptr;
    XWindowAttributes attributes;
    // The order matters: |title| is compared after it is known to be set, and the attributes are
    // read after the name fits. A window of the right name that is not mapped, or whose ancestor
    // is not, is passed over.
    if (XFetchName(display, children[i], &title) && title && name == title &&
        XGetWindowAttributes(display, children[i], &attributes) &&
        attributes.map_state == IsViewable)
      found = children[i];
    // Xlib allocates the title, which is freed whether or not it matched.
    if (title)
      XFree(title);
    if (!found)
      found = find_window(display, children[i], name);
  }
  // A window without children leaves this null, so there is nothing to free.
  if (children)
    XFree(children);
  return found;
}

// Asks the window named |name| to close, as a window manager's close button does.
bool close_window(const std::string &display_name, const std::string &name) {
  Display *display = XOpenDisplay(display_name.c_str());
  if (!display)
    return false;
  const Window window = find_window(display, DefaultRootWindow(display), name);
  if (window) {
    // The message by which a window manager asks a window to close: type WM_PROTOCOLS, 32-bit
    // data, WM_DELETE_WINDOW first and a time second. The program handles it and ends by itself,
    // so the tests can go on to check its exit status; killing its connection would not allow
    // that.
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the X server sends the event to the client that created the window,
    // whatever events that client selected.
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
  }
  XCloseDisplay(display);
  // True means that the window was found and asked. Whether the program really ended is for the
  // caller's finish() to tell.
  return window != 0;
}

// Clicks at |x|, |y| in the visible window named |name| once it is there.
bool click(const pmf::test::Xvfb &display, const std::string &name, int x, int y) {
  // "search --sync" waits until a window matches, for ever if none does, so timeout ends it after
  // 20 s, scaled and turned back into whole seconds. "%1" is the first window found, and the
  // coordinates count from its top left corner. xdotool takes the name as a pattern, so
  // "pmf-camera" would fit "pmf-camera2" as well; each test has a display of its own.
  const ProgramRun run = pmf::test::run_program(
      {tool("timeout"), std::to_string(pmf::test::bound_us(20 * G_USEC_PER_SEC) / G_USEC_PER_SEC),
       tool("xdotool"), "search", "--sync", "--onlyvisible", "--name", name, "mousemove",
       "--window", "%1", "--sync", std::to_string(x), std::to_string(y), "click", "1"},
      {{"DISPLAY", display.display()}});
  return run.exit_status == 0;
}

// Waits up to 30 s for |path| to hold a whole JPEG picture.
bool wait_for_jpeg(const std::string &path) {
  // The monotonic clock keeps the limit right when the system's time is changed.
  const gint64 end = g_get_monotonic_time() + pmf::test::bound_us(30 * G_USEC_PER_SEC);
  while (g_get_monotonic_time() < end) {
    // The file's existence is not enough: it appears before its last bytes are written, and until
    // then djpeg fails and the loop tries again.
    if (!decoded_size(path).empty())
      return true;
    g_usleep(100 * 1000);
  }
  return false;
}

TEST(CameraWindowTest, Camera2CapturesOnItsButtonAndEndsWhenClosed) {
  pmf::test::Xvfb x;
  if (!x.running())
    GTEST_SKIP() << "no Xvfb";
  pmf::test::TempDir dir;
  // Without its UI file it cannot start.
  const ProgramRun no_ui = run_in(dir, "pmf-camera2", {}, {{"DISPLAY", x.display()}});
  // This run must come before the UI file is written below, since both runs use the same
  // directory.
  EXPECT_EQ(no_ui.exit_status, 1);
  EXPECT_NE(no_ui.err.find("Error: "), std::string::npos) << no_ui.err;

  dir.write_file("pmf-camera2.ui", read_source("examples/teskor/pmf-camera2/pmf-camera2.ui"));
  pmf::test::RunningProgram program({tool("env"), "-C", dir.path(), example("pmf-camera2")},
                                    {{"DISPLAY", x.display()}});
  ASSERT_TRUE(program.started());
  // The capture button: the left half of the bottom row of the 400x400 window.
  ASSERT_TRUE(click(x, "pmf-camera2", 100, 388));
  // Waiting for the complete picture before the second click keeps the two captures apart, so that
  // they get the numbers 0 and 1.
  EXPECT_TRUE(wait_for_jpeg(dir.path("cap_0")));
  ASSERT_TRUE(click(x, "pmf-camera2", 100, 388));
  EXPECT_TRUE(wait_for_jpeg(dir.path("cap_1")));
  ASSERT_TRUE(close_window(x.display(), "pmf-camera2"));
  const ProgramRun run = program.finish(30 * G_USEC_PER_SEC);
  EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
  // GLib marks failed precondition checks with this word on standard error; they need not change
  // the exit status, so they are looked for separately.
  EXPECT_EQ(run.err.find("CRITICAL"), std::string::npos) << run.err;
}

// Waits up to 30 s for |run|'s standard output to hold |text|.
bool wait_for_text(pmf::test::RunningProgram &run, const std::string &text) {
  return run.wait_for_output(text, 30 * G_USEC_PER_SEC);
}

TEST(CameraWindowTest, CameraTakesPicturesAndBurstsFromTheSimulatedCamera) {
  pmf::test::Xvfb x;
  if (!x.running())
    GTEST_SKIP() << "no Xvfb";
  pmf::test::TempDir dir;
  const ProgramRun no_ui = run_in(dir, "pmf-camera", {}, {{"DISPLAY", x.display()}});
  // This program ends with 255 when its UI file is missing, where pmf-camera2 ends with 1.
  EXPECT_EQ(no_ui.exit_status, 255);
  EXPECT_NE(no_ui.err.find("Couldn't load builder file: "), std::string::npos) << no_ui.err;

  dir.write_file("pmf-camera.ui", read_source("examples/teskor/pmf-camera/pmf-camera.ui"));
  dir.make_dir("pics");
  // GLib finds the user's pictures directory in this file under XDG_CONFIG_HOME, set for the
  // program below. It must be there before the program starts, and it keeps the pictures out of
  // the real user's folder.
  dir.write_file("config/user-dirs.dirs", "XDG_PICTURES_DIR=\"" + dir.path("pics") + "\"\n");
  const std::string frames = dir.write_file("frames.yuv", std::string(4 * 320 * 240 * 2, '\x80'));
  const std::string sim = dir.write_file("sim.ini",
                                         "[/dev/video0]\nkind=capture\ncard=Scripted camera\n"
                                         "minor=0\nformats=YUYV 320x240@30/1\nframes=" +
                                             frames + "\n");
  pmf::test::RunningProgram program({tool("env"), "-C", dir.path(), example("pmf-camera")},
                                    {{"DISPLAY", x.display()},
                                     {"XDG_CONFIG_HOME", dir.path("config")},
                                     {"LD_PRELOAD", PMF_V4L2SIM_LIBRARY},
                                     {"PMF_V4L2SIM", sim},
                                     {"ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0"}});
  ASSERT_TRUE(program.started());
  // The buttons' row under the menu bar: Shot, Focus, then the burst check button.
  ASSERT_TRUE(click(x, "pmf-camera", 40, 40));
  EXPECT_TRUE(wait_for_jpeg(dir.path("pics/test_0000.jpg")));
  // Waited for before the next click, so that the burst starts after the first picture is done.
  EXPECT_TRUE(wait_for_text(program, "1 image(s) saved\n"));
  EXPECT_EQ(decoded_size(dir.path("pics/test_0000.jpg")), "320x240");
  // A burst: the picture, then ten more numbered after it.
  ASSERT_TRUE(click(x, "pmf-camera", 200, 40));
  // The click at 200 set the burst check button; this one presses Shot again, at the same point as
  // before.
  ASSERT_TRUE(click(x, "pmf-camera", 40, 40));
  // Eleven is test_0001.jpg together with test_0001_0001.jpg to test_0001_0010.jpg. The wait has
  // to come first, because the checks below look at each file once, without trying again.
  EXPECT_TRUE(wait_for_text(program, "11 image(s) saved\n")) << program.output();
  for (const char *name : {"pics/test_0001.jpg", "pics/test_0001_0001.jpg",
                           "pics/test_0001_0002.jpg", "pics/test_0001_0010.jpg"})
    EXPECT_EQ(decoded_size(dir.path(name)), "320x240") << name;
  // Together with the check of number 10 above, this pins the burst at ten pictures after the
  // first.
  EXPECT_FALSE(exists(dir.path("pics/test_0001_0011.jpg")));
  // Each picture's preview is kept beside the program.
  EXPECT_EQ(file_size(dir.path("test_0001_vga.rgb")), 640u * 480u * 3u);
  ASSERT_TRUE(close_window(x.display(), "pmf-camera"));
  const ProgramRun run = program.finish(30 * G_USEC_PER_SEC);
  EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
}

}  // namespace
