// The simulated V4L2 device answers as a third-party program expects: v4l2-ctl, with the
// simulator preloaded and a key file describing the device, lists the scripted formats, sizes
// and intervals and reads the scripted controls.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/pmf_test_program.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::v4l2::test {
namespace {

// Runs the installed v4l2-ctl as a separate process against a device that exists only in a key
// file. SetUp() writes the frames and then the key file that names them, and run() hands the key
// file and the simulator library to the program.
class V4l2Ctl : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = g_find_program_in_path("v4l2-ctl");
    // The skip leaves program_ null, which g_free() in TearDown() accepts.
    if (!program_)
      GTEST_SKIP() << "v4l2-ctl is not installed";
    // Three frames of 4x2 YUYV.
    frames_ = dir_.write_file("frames.yuv", std::string(3 * 4 * 2 * 2, '\x80'));
    // Sizes of one format are separated by semicolons and repeat its name; the two YUYV entries
    // must come out as one format with two sizes. A control is an id, a name, then minimum,
    // maximum and default.
    config_ =
        dir_.write_file("sim.ini",
                        "[/dev/video4]\n"
                        "kind=capture\n"
                        "card=Scripted camera\n"
                        "minor=4\n"
                        "formats=YUYV 4x2@30/1,15/1;YUYV 640x480@25/1;MJPG 1280x720@60/1\n"
                        "frames=" +
                            frames_ +
                            "\n"
                            "controls=0x980900 Brightness 0 255 128;0x980913 Gain -10 90 7\n");
  }
  void TearDown() override { g_free(program_); }

  pmf::test::ProgramRun run(std::vector<std::string> args) {
    // |args| is a copy, so the program's path can be put in front as the first argument.
    args.insert(args.begin(), program_);
    return pmf::test::run_program(
        args,
        {{"LD_PRELOAD", PMF_V4L2SIM_LIBRARY}, {"PMF_V4L2SIM", config_}, {"ASAN_OPTIONS", ""}});
  }

  pmf::test::TempDir dir_;
  gchar *program_ = nullptr;
  std::string frames_, config_;
};

TEST_F(V4l2Ctl, ListsTheScriptedFormatsSizesAndIntervals) {
  const auto out = run({"-d", "/dev/video4", "--list-formats-ext"});
  ASSERT_EQ(out.exit_status, 0) << out.err;
  // The program prints intervals in seconds beside the rate: 30/1 becomes 0.033s, 15/1 becomes
  // 0.067s and 60/1 becomes 0.017s.
  for (const char *line :
       {"[0]: 'YUYV' (YUYV)", "Size: Discrete 4x2", "Interval: Discrete 0.033s (30.000 fps)",
        "Interval: Discrete 0.067s (15.000 fps)", "Size: Discrete 640x480",
        "Interval: Discrete 0.040s (25.000 fps)", "[1]: 'MJPG' (MJPG, compressed)",
        "Size: Discrete 1280x720", "Interval: Discrete 0.017s (60.000 fps)"})
    EXPECT_NE(out.out.find(line), std::string::npos) << line << " in\n" << out.out;
}

TEST_F(V4l2Ctl, ReadsTheScriptedControlsAndCard) {
  auto out = run({"-d", "/dev/video4", "--list-ctrls"});
  ASSERT_EQ(out.exit_status, 0) << out.err;
  // Nothing has set the controls, so the value equals the scripted default: 128 here, and 7 for
  // the gain.
  EXPECT_NE(out.out.find("brightness 0x00980900 (int)    : min=0 max=255 step=1 default=128 "
                         "value=128"),
            std::string::npos)
      << out.out;
  EXPECT_NE(out.out.find("gain 0x00980913 (int)    : min=-10 max=90 step=1 default=7 value=7"),
            std::string::npos)
      << out.out;
  out = run({"-d", "/dev/video4", "--info"});
  ASSERT_EQ(out.exit_status, 0) << out.err;
  EXPECT_NE(out.out.find("Card type        : Scripted camera"), std::string::npos) << out.out;
}

}  // namespace
}  // namespace pmf::v4l2::test
