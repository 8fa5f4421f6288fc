// "level" in a pipeline on a steady stereo tone that sox writes: each message's RMS and peak
// per channel within 0.1 dB of sox's statistics of the same channel, and the message times.
#include "tests/support/pmf_test_launch.h"
#include "tests/support/pmf_test_messages.h"
#include "tests/support/pmf_test_program.h"
#include "tests/support/pmf_test_tempdir.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace pmf::level::test {
namespace {

// sox's "Pk lev dB" and "RMS lev dB" of channel |channel| (1 or 2) of |file|.
std::pair<double, double> sox_levels(const std::string &file, int channel) {
  pmf::test::ProgramRun run =
      pmf::test::run_program({PMF_TEST_SOX, "-r", "44100", "-b", "16", "-e", "signed", "-c", "2",
                              "-t", "raw", file, "-n", "remix", std::to_string(channel), "stats"},
                             {});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  double peak = 0, rms = 0;
  std::istringstream lines(run.err);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string a, b, c;
    words >> a >> b >> c;
    if (a == "Pk" && b == "lev")
      words >> peak;
    if (a == "RMS" && b == "lev")
      words >> rms;
  }
  return {peak, rms};
}

TEST(Level, MatchesSoxStatsPerChannelOfASteadyTone) {
  pmf::test::TempDir dir;
  const std::string file = dir.path("tone.raw");
  // Left 440 Hz, right 1000 Hz at a quarter: whole periods in every 100 ms.
  pmf::test::ProgramRun made = pmf::test::run_program(
      {PMF_TEST_SOX, "-n",   "-r",   "44100", "-b",    "16",    "-e", "signed",
       "-c",         "2",    "-t",   "raw",   file,    "synth", "1",  "sine",
       "440",        "sine", "1000", "remix", "1v0.7", "2v0.25"},
      {});
  ASSERT_EQ(made.exit_status, 0) << made.err;
  const std::pair<double, double> want[2] = {sox_levels(file, 1), sox_levels(file, 2)};
  EXPECT_LT(want[1].first, want[0].first - 6);

  pmf::test::LaunchPipeline pipeline("filesrc location=" + file +
                                     " ! audioparse rate=44100 channels=2 ! level ! fakesink");
  std::vector<PmfStructure *> messages =
      pmf::test::play_collecting(pipeline.pipeline(), pipeline.bus(), "level");
  ASSERT_EQ(messages.size(), 10u);
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const std::vector<double> rms = pmf::test::list_numbers(messages[i], "rms");
    const std::vector<double> peak = pmf::test::list_numbers(messages[i], "peak");
    const std::vector<double> decay = pmf::test::list_numbers(messages[i], "decay");
    ASSERT_EQ(rms.size(), 2u);
    ASSERT_EQ(peak.size(), 2u);
    ASSERT_EQ(decay.size(), 2u);
    for (int c = 0; c < 2; ++c) {
      EXPECT_NEAR(peak[c], want[c].first, 0.1) << "message " << i << " channel " << c;
      EXPECT_NEAR(rms[c], want[c].second, 0.1) << "message " << i << " channel " << c;
      EXPECT_GE(decay[c], peak[c]);
    }
    guint64 timestamp = 0, end = 0;
    pmf_structure_get_uint64(messages[i], "timestamp", &timestamp);
    pmf_structure_get_uint64(messages[i], "endtime", &end);
    EXPECT_EQ(timestamp, i * 100 * PMF_MSECOND);
    EXPECT_EQ(end, timestamp + 100 * PMF_MSECOND);
  }
  pmf::test::free_structures(messages);
}

}  // namespace
}  // namespace pmf::level::test
