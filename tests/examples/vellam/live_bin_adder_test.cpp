// live-bin-adder run as a user runs it, its 16 s to the end: with every device (the simulated
// camera, the tests' ALSA card recording a tone and playing, Xvfb with the libXv stand-in), and
// at the same time beside it without a camera, where only the camera's bin fails.

#include "tests/examples/example_runs.h"
#include "tests/examples/simulated_camera.h"
#include "tests/support/pmf_test_soundcard.h"
#include "tests/support/pmf_test_xvfb.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using pmf::test::lines_of;
using pmf::test::ProgramRun;
using pmf::test::RunningProgram;

const std::vector<std::string> kSteps = {"creating bin1",
                                         "creating bin2",
                                         "creating bin3",
                                         "creating bin4",
                                         "creating bin5",
                                         "PAUSE bin1 for 2 seconds",
                                         "PAUSE bin4 for 2 seconds",
                                         "PAUSE bin5 for 2 seconds",
                                         "Waiting 5 seconds",
                                         "quiting"};

// The lines of |out| that are steps, in order, and the error lines apart.
void split_lines(const std::string &out, std::vector<std::string> *steps,
                 std::vector<std::string> *errors) {
  for (const std::string &line : lines_of(out)) {
    if (line.rfind("message from ", 0) == 0) {
      if (line.find(" (error): ") != std::string::npos)
        errors->push_back(line);
    } else {
      steps->push_back(line);
    }
  }
}

// The tests' card whose capture side reads a second of a 1 kHz tone, over and over as the
// card gives silence after it (its playback side writes to played_path()).
class CaptureCard {
 public:
  CaptureCard() {
    std::string tone(44100 * 2, '\0');
    for (int i = 0; i < 44100; ++i) {
      const auto sample = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 1000 * i / 44100.0));
      memcpy(&tone[i * 2], &sample, 2);
    }
    const std::string in = dir_.write_file("in.raw", tone);
    dir_.write_file(".asoundrc", std::string("pcm_type.pmfpaced { lib \"") + PMF_ALSA_TEST_PLUGINS +
                                     "\" }\npcm.!default { type pmfpaced "
                                     "file \"" +
                                     played_path() + "\" infile \"" + in +
                                     "\" format \"S16_LE\" channels 1 rate 44100 }\n");
  }
  std::string played_path() const { return dir_.path("played.raw"); }
  pmf::test::EnvChanges env() const { return {{"HOME", dir_.path()}}; }

 private:
  pmf::test::TempDir dir_;
};

off_t file_size(const std::string &path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_size : 0;
}

TEST(LiveBinAdder, AddsPausesAndResumesItsBinsAndAMissingCameraFailsOnlyItsOwn) {
  const pmf::test::Xvfb xvfb;
  if (!xvfb.running())
    GTEST_SKIP() << "no Xvfb";
  pmf::test::TempDir dir;
  const pmf::test::SimulatedCamera camera;
  const std::string shown = dir.path("shown.raw");
  const CaptureCard card;
  pmf::test::EnvChanges env = camera.env();
  env.merge(card.env());
  env["LD_PRELOAD"] += std::string(":") + PMF_XVSTANDIN_LIBRARY;
  env.insert({{"DISPLAY", xvfb.display()},
              {"PMF_XVSTANDIN_ADAPTORS", "Xvfb image:80:YUY2,I420"},
              {"PMF_XVSTANDIN_RECORD", shown}});
  const gint64 start = g_get_monotonic_time();
  RunningProgram with_all({pmf::test::example("live-bin-adder")}, env);
  ASSERT_TRUE(with_all.started());

  // Beside it, the same without a camera: no simulator, and no real device either.
  const bool no_camera = !g_file_test("/dev/video0", G_FILE_TEST_EXISTS);
  const CaptureCard other_card;
  pmf::test::EnvChanges without_env = other_card.env();
  without_env.insert({{"DISPLAY", xvfb.display()},
                      {"LD_PRELOAD", PMF_XVSTANDIN_LIBRARY},
                      {"ASAN_OPTIONS", "verify_asan_link_order=0"},
                      {"PMF_XVSTANDIN_ADAPTORS", "Xvfb image:80:YUY2,I420"}});
  std::unique_ptr<RunningProgram> without;
  if (no_camera)
    without = std::make_unique<RunningProgram>(
        std::vector<std::string>{pmf::test::example("live-bin-adder")}, without_env);

  const ProgramRun run = with_all.finish(60 * G_USEC_PER_SEC);
  EXPECT_GE(g_get_monotonic_time() - start, 15 * G_USEC_PER_SEC) << "the steps take 16 s";
  EXPECT_EQ(run.exit_status, 0) << run.err;
  std::vector<std::string> steps, errors;
  split_lines(run.out, &steps, &errors);
  EXPECT_EQ(steps, kSteps) << run.out;
  EXPECT_TRUE(errors.empty()) << run.out;
  // The camera's bin showed pictures; both audio bins played on the card.
  EXPECT_GE(file_size(shown), 320 * 240 * 2) << "no picture of the camera was shown";
  EXPECT_GE(file_size(card.played_path()), 44100 * 2) << "less than a second was played";

  if (!without)
    return;
  const ProgramRun missing = without->finish(60 * G_USEC_PER_SEC);
  // The failed bin leaves the pipeline's way down to NULL alone: nothing is left running.
  EXPECT_EQ(missing.exit_status, 0) << missing.err;
  EXPECT_EQ(missing.err.find("CRITICAL"), std::string::npos) << missing.err;
  steps.clear();
  errors.clear();
  split_lines(missing.out, &steps, &errors);
  EXPECT_EQ(steps, kSteps) << missing.out;
  ASSERT_FALSE(errors.empty()) << missing.out;
  for (const std::string &line : errors)
    EXPECT_EQ(line.rfind("message from \"v4l2src", 0), 0u) << line;
  EXPECT_GE(file_size(other_card.played_path()), 44100 * 2) << "the audio bins played";
}

}  // namespace
