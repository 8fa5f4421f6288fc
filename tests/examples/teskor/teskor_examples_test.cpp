// The Teskor set's camera programs run as a user runs them, in a directory of their own: the
// captures they leave there read back by djpeg and ffprobe, their reports, and their exit
// statuses.

#include "tests/support/pmf_test_program.h"
#include "tests/support/pmf_test_tempdir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace {

using pmf::test::lines_of;
using pmf::test::ProgramRun;

std::string example(const std::string &name) {
  return std::string(PMF_EXAMPLES_DIR) + "/" + name;
}

std::string tool(const char *name) {
  gchar *path = g_find_program_in_path(name);
  std::string result = path ? path : name;
  g_free(path);
  return result;
}

// Runs |name| with |args| in |dir|.
ProgramRun run_in(const pmf::test::TempDir &dir, const std::string &name,
                  std::vector<std::string> args, const pmf::test::EnvChanges &env = {}) {
  args.insert(args.begin(), {tool("env"), "-C", dir.path(), example(name)});
  return pmf::test::run_program(args, env);
}

bool exists(const std::string &path) {
  return g_file_test(path.c_str(), G_FILE_TEST_EXISTS);
}

gsize file_size(const std::string &path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  return in ? gsize(in.tellg()) : 0;
}

// The size djpeg decodes |path| to, as "WxH" ("" when it cannot).
std::string decoded_size(const std::string &path) {
  const ProgramRun run = pmf::test::run_program({tool("djpeg"), "-pnm", path}, {});
  if (run.exit_status != 0)
    return "";
  std::smatch m;
  static const std::regex header(R"(^P[56]\s+(\d+)\s+(\d+))");
  return std::regex_search(run.out, m, header) ? m[1].str() + "x" + m[2].str() : "";
}

// ffprobe's "codec,width,height,duration" line per stream of |path|.
std::vector<std::string> streams(const std::string &path) {
  const ProgramRun run =
      pmf::test::run_program({tool("ffprobe"), "-v", "error", "-show_entries",
                              "stream=codec_name,width,height,duration", "-of", "csv=p=0", path},
                             {});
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
  EXPECT_EQ(file_size(dir.path("test_vga.rgb")), 160u * 120u * 3u);

  const std::vector<std::string> lines = lines_of(run.out);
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
  size_t at = 0;
  for (const std::string &line : lines)
    if (at < expected.size() && std::regex_match(line, expected[at]))
      ++at;
  EXPECT_EQ(at, expected.size()) << run.out;
}

// With one capture there is no shot to shot: its minimum and average are none.
TEST(CameraBin2Test, OneCaptureReportsShotToShotAsNone) {
  pmf::test::TempDir dir;
  const ProgramRun run = run_in(dir, "pmf-camerabin2-test",
                                {"--no-xwindow", "--video-source=videotestsrc",
                                 "--performance-measure", "--directory=" + dir.path("shots")},
                                {});
  // The directory must exist: the bin reports the file it cannot write.
  EXPECT_EQ(run.exit_status, 1);
  dir.make_dir("shots");
  const ProgramRun again = run_in(dir, "pmf-camerabin2-test",
                                  {"--no-xwindow", "--video-source=videotestsrc",
                                   "--performance-measure", "--directory=" + dir.path("shots")});
  ASSERT_EQ(again.exit_status, 0) << again.err;
  EXPECT_EQ(decoded_size(dir.path("shots/test_0000.jpg")), "320x240");
  EXPECT_NE(again.out.find("Shot to shot          | 99.999999999 | 00.000000000 | 99.999999999 | "
                           "00.000000000 |"),
            std::string::npos)
      << again.out;
}

TEST(CameraBin2Test, VideoClipsOfTheAskedLength) {
  pmf::test::TempDir dir;
  const ProgramRun run = run_in(dir, "pmf-camerabin2-test",
                                {"--no-xwindow", "--video-source=videotestsrc", "--mode=2",
                                 "--capture-time=2", "--capture-total=2"});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  for (const char *name : {"test_0000.mp4", "test_0001.mp4"}) {
    const std::vector<std::string> found = streams(dir.path(name));
    ASSERT_EQ(found.size(), 2u) << name;
    double video = 0;
    bool audio = false;
    for (const std::string &line : found) {
      if (line.rfind("mjpeg,320,240,", 0) == 0)
        video = std::stod(line.substr(14));
      audio = audio || line.rfind("pcm_s16", 0) == 0;
    }
    EXPECT_NEAR(video, 2.0, 0.5) << name;
    EXPECT_TRUE(audio) << name;
  }
  EXPECT_FALSE(exists(dir.path("test_0002.mp4")));
}

TEST(CameraBin2Test, CapturesFromTheSimulatedV4l2Camera) {
  pmf::test::TempDir dir;
  const std::string frames = dir.write_file("frames.yuv", std::string(4 * 320 * 240 * 2, '\x80'));
  const std::string config =
      dir.write_file("sim.ini",
                     "[/dev/video0]\nkind=capture\ncard=Scripted camera\nminor=0\n"
                     "formats=YUYV 320x240@30/1\nframes=" +
                         frames + "\n");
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
      {{"--no-xwindow", "--video-source=videotestsrc", "--viewfinder-sink=nosuchsink"}, 1, ""},
      {{"--no-xwindow", "--video-source=nosuchsource"}, 1, ""},
      {{"--no-xwindow", "--video-source=videotestsrc", "--image-pp=nosuchfilter"}, 1, ""},
      {{"--no-xwindow", "--video-source=videotestsrc", "--flags=no-image-conversion"}, 0, ""},
  };
  for (const Case &c : cases) {
    pmf::test::TempDir dir;
    const ProgramRun run = run_in(dir, "pmf-camerabin2-test", c.args);
    EXPECT_EQ(run.exit_status, c.status) << c.args.back() << "\n" << run.out << run.err;
    EXPECT_NE(run.out.find(c.out), std::string::npos) << c.args.back() << "\n" << run.out;
  }
}

TEST(CameraBinTest, StillImagesInOrderWithTheLatestPreview) {
  pmf::test::TempDir dir;
  const ProgramRun run =
      run_in(dir, "pmf-camerabin-test",
             {"--no-xwindow", "--video-src=videotestsrc", "--mode=0", "--capture-total=3",
              "--image-width=640", "--image-height=480",
              "--preview-caps=video/x-raw-rgb,width=160,height=120", "--src-colorspace=I420"});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  for (const char *name : {"test_0000.jpg", "test_0001.jpg", "test_0002.jpg"})
    EXPECT_EQ(decoded_size(dir.path(name)), "640x480") << name;
  EXPECT_FALSE(exists(dir.path("test_0003.jpg")));
  EXPECT_EQ(file_size(dir.path("test_vga.rgb")), 160u * 120u * 3u);
  static const std::regex written(
      R"(writing buffer to test_vga\.rgb, elapsed: \d+\.\d\ds, buffer caps: video/x-raw-rgb, width=\(int\)160, height=\(int\)120.*)");
  int previews = 0;
  for (const std::string &line : lines_of(run.out))
    previews += std::regex_match(line, written);
  EXPECT_EQ(previews, 3) << run.out;
  // Quiet about its options.
  EXPECT_EQ(run.err.find("ignoring"), std::string::npos) << run.err;
}

TEST(CameraBinTest, VideoClipsOfTheAskedLengthWithMutedSound) {
  pmf::test::TempDir dir;
  const ProgramRun run =
      run_in(dir, "pmf-camerabin-test",
             {"--no-xwindow", "--video-src=videotestsrc", "--capture-time=2", "--capture-total=2",
              "--image-width=320", "--image-height=240", "--mute", "--zoom=150"});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  for (const char *name : {"test_0000.mp4", "test_0001.mp4"}) {
    const std::vector<std::string> found = streams(dir.path(name));
    ASSERT_EQ(found.size(), 2u) << name;
    EXPECT_EQ(found[0].rfind("mjpeg,320,240,", 0), 0u) << found[0];
    EXPECT_NEAR(std::stod(found[0].substr(14)), 2.0, 0.6) << name;
    EXPECT_EQ(found[1].rfind("pcm_s16", 0), 0u) << found[1];
  }
  EXPECT_FALSE(exists(dir.path("test_0002.mp4")));
}

TEST(CameraBinTest, ExitStatuses) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char *out;  // a text standard output holds
  };
  const Case cases[] = {
      {{"--no-such-option"}, 1, "Error initializing: "},
      {{"--capture-total=x"}, 1, "Error initializing: "},
      {{"--no-xwindow", "--video-src=videotestsrc", "--video-enc=nosuchencoder"}, 1, ""},
      {{"--no-xwindow", "--video-src=nosuchsource"}, 1, ""},
      {{"--no-xwindow", "--video-src=videotestsrc", "--mode=0", "--image-pp=nosuchfilter"}, 1, ""},
      // The capture directory must exist: the bin's error ends the run.
      {{"--no-xwindow", "--video-src=videotestsrc", "--mode=0", "--directory=missing"},
       1,
       "Error: "},
      {{"--no-xwindow", "--video-src=videotestsrc", "--mode=0", "--image-width=64",
        "--image-height=48", "--image-pp=identity,identity", "--image-enc=jpegenc"},
       0,
       ""},
  };
  for (const Case &c : cases) {
    pmf::test::TempDir dir;
    const ProgramRun run = run_in(dir, "pmf-camerabin-test", c.args);
    EXPECT_EQ(run.exit_status, c.status) << c.args.back() << "\n" << run.out << run.err;
    EXPECT_NE(run.out.find(c.out), std::string::npos) << c.args.back() << "\n" << run.out;
    // A failed set-up takes no picture.
    EXPECT_EQ(exists(dir.path("test_0000.jpg")), c.status == 0) << c.args.back();
  }
}

}  // namespace
