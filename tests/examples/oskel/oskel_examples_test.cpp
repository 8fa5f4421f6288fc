// The Oskel set's examples run as a user runs them: the analysers' printing programs over a
// few seconds of their endless run, and the filter demos heard through a test sound card.

#include "tests/support/pmf_test_bound.h"
#include "tests/support/pmf_test_program.h"
#include "tests/support/pmf_test_soundcard.h"
#include "tests/support/pmf_test_tempdir.h"

#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

namespace {

using pmf::test::lines_of;
using pmf::test::ProgramRun;
using pmf::test::RunningProgram;

std::string example(const std::string &name) {
  return std::string(PMF_EXAMPLES_DIR) + "/" + name;
}

// Runs an endless program until its output holds |until|, then interrupts it.
ProgramRun run_until(const std::string &name, const std::string &until,
                     const pmf::test::EnvChanges &env = {}) {
  RunningProgram program({example(name)}, env);
  EXPECT_TRUE(program.started());
  EXPECT_TRUE(program.wait_for_output(until, 30 * G_USEC_PER_SEC)) << program.output();
  program.send_signal(SIGINT);
  return program.finish(10 * G_USEC_PER_SEC);
}

guint64 time_of(const std::string &text) {
  unsigned h, m, s, ns;
  sscanf(text.c_str(), "%u:%u:%u.%u", &h, &m, &s, &ns);
  return ((h * 60ull + m) * 60ull + s) * 1000000000ull + ns;
}

TEST(OskelExamples, SpectrumPrintFindsTheSixKilohertzToneInBandSeven) {
  const ProgramRun run =
      run_until("spectrum-print", "New spectrum message, endtime 0:00:01.100000000");
  const std::regex header(R"(New spectrum message, endtime (\S+))");
  const std::regex band(R"(band (\d+) \(freq (\S+)\): magnitude (\S+) dB phase (\S+))");
  std::vector<guint64> ends;
  int strongest = -1, bands = 0;
  double strongest_db = -1000;
  for (const std::string &line : lines_of(run.out)) {
    std::smatch m;
    if (std::regex_match(line, m, header)) {
      ends.push_back(time_of(m[1]));
      strongest = -1, bands = 0, strongest_db = -1000;
    } else if (std::regex_match(line, m, band)) {
      const int i = std::stoi(m[1]);
      EXPECT_DOUBLE_EQ(std::stod(m[2]), 400.0 + 800.0 * i);
      if (std::stod(m[3]) > strongest_db)
        strongest_db = std::stod(m[3]), strongest = i;
      if (++bands == 20)
        EXPECT_EQ(strongest, 7) << "in the message ending at " << ends.back();
    }
  }
  ASSERT_GE(ends.size(), 10u) << run.out;
  for (size_t i = 0; i < ends.size(); ++i)
    EXPECT_EQ(ends[i], (i + 1) * 100000000ull);
}

TEST(OskelExamples, LevelPrintGivesASineThreeDecibelsBetweenPeakAndRms) {
  const ProgramRun run = run_until("level-print", "endtime: 0:00:01.100000000");
  const std::regex header(R"(endtime: (\S+), channels: (\d+))");
  const std::regex levels(R"(    RMS: (\S+) dB, peak: (\S+) dB, decay: (\S+) dB)");
  const std::regex normalized(R"(    normalized rms value: (\S+))");
  std::vector<guint64> ends;
  std::vector<int> channel_blocks;  // per message
  double rms = 0;
  for (const std::string &line : lines_of(run.out)) {
    std::smatch m;
    if (std::regex_match(line, m, header)) {
      ends.push_back(time_of(m[1]));
      channel_blocks.push_back(0);
      EXPECT_EQ(m[2], "2");
    } else if (std::regex_match(line, m, levels)) {
      rms = std::stod(m[1]);
      EXPECT_NEAR(std::stod(m[2]) - rms, 3.01, 0.05) << line;
      EXPECT_GE(std::stod(m[3]), std::stod(m[2]));
      ++channel_blocks.back();
    } else if (std::regex_match(line, m, normalized)) {
      EXPECT_NEAR(std::stod(m[1]), std::pow(10.0, rms / 20.0), 1e-5);
    }
  }
  ASSERT_GE(ends.size(), 10u) << run.out;
  // The interrupted program may have printed its last message in part.
  channel_blocks.pop_back();
  EXPECT_EQ(channel_blocks, std::vector<int>(channel_blocks.size(), 2));
  for (size_t i = 1; i < ends.size(); ++i)
    EXPECT_EQ(ends[i] - ends[i - 1], 100000000ull);
}

TEST(OskelExamples, BandGainSweepStepsTheBandsOfARelativeOddlyNamedFileToItsEnd) {
  pmf::test::TempDir dir;
  // A name that "file://" and the name unchanged would have made another file of.
  const std::string name = "a tone #1 %41?.wav";
  const ProgramRun made =
      pmf::test::run_program({"/usr/bin/sox", "-n", "-r", "8000", "-c", "1", "-b", "16",
                              dir.path(name), "synth", "1", "sine", "440"},
                             {});
  ASSERT_EQ(made.exit_status, 0) << made.err;
  const ProgramRun run = pmf::test::run_program(
      {"/bin/sh", "-c", "cd \"$0\" && exec \"$1\" --audiosink=fakesink \"$2\"", dir.path(),
       example("band-gain-sweep"), name},
      {});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  const std::vector<std::string> lines = lines_of(run.out);
  ASSERT_GE(lines.size(), 5u) << run.out << run.err;
  EXPECT_EQ(lines[0], "Trying audiosink 'fakesink' ...ok");
  EXPECT_EQ(lines[1], "Playing ...");
  EXPECT_EQ(lines[2], "10 bands.");
  EXPECT_EQ(lines[3], "Band  0: -24.00");
  EXPECT_NE(run.out.find("\n === EOS ===\n"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("ERROR"), std::string::npos) << run.out;
}

TEST(OskelExamples, BandGainSweepWithoutAFileSaysSo) {
  const ProgramRun run = pmf::test::run_program({example("band-gain-sweep")}, {});
  EXPECT_EQ(run.exit_status, 255);
  EXPECT_EQ(run.err, "Please specify a file to play back\n");
}

// The filter demos heard through the tests' sound card as the default device: mono 16-bit at
// 44100 Hz.
class HeardThroughTheCard : public ::testing::Test {
 protected:
  // Plays |name| until the card has heard the part measured; the power of what was heard
  // below |low_hz| and within [|band_low|, |band_high|] Hz, as the ratio in dB of the band's
  // mean to the low part's.
  double band_over_low_db(const std::string &name, double low_hz, double band_low,
                          double band_high) {
    RunningProgram program({example(name)}, card_.env());
    constexpr goffset kMeasuredBytes = (4096 + 32768) * 2;
    const gint64 end = g_get_monotonic_time() + pmf::test::bound_us(30 * G_USEC_PER_SEC);
    GStatBuf played;
    while ((g_stat(card_.played_path().c_str(), &played) != 0 || played.st_size < kMeasuredBytes) &&
           g_get_monotonic_time() < end)
      g_usleep(50 * 1000);
    program.send_signal(SIGINT);
    const ProgramRun run = program.finish(10 * G_USEC_PER_SEC);
    EXPECT_EQ(run.err.find("Got"), std::string::npos) << run.err;
    const ProgramRun measured = pmf::test::run_program(
        {"/usr/bin/python3", "-c",
         "import numpy as np, sys\n"
         "a = np.fromfile(sys.argv[1], dtype='<i2').astype(float)[4096:4096 + 32768]\n"
         "s = np.abs(np.fft.rfft(a)) ** 2\n"
         "f = np.fft.rfftfreq(len(a), 1 / 44100)\n"
         "low = s[(f > 50) & (f < float(sys.argv[2]))].mean()\n"
         "band = s[(f > float(sys.argv[3])) & (f < float(sys.argv[4]))].mean()\n"
         "print(10 * np.log10(band / low))\n",
         card_.played_path(), std::to_string(low_hz), std::to_string(band_low),
         std::to_string(band_high)},
        {});
    EXPECT_EQ(measured.exit_status, 0) << measured.err;
    return std::stod(measured.out);
  }

  pmf::test::TestSoundCard card_;
};

TEST_F(HeardThroughTheCard, FirKernelDemoPassesItsBand) {
  // Bins 5 to 11 of a 32-tap kernel at 44100 Hz: 6.9 to 15.2 kHz pass (the kernel's gain
  // clips white noise, which leaves the band still well above the rest).
  EXPECT_GT(band_over_low_db("fir-kernel-demo", 4000, 8000, 13000), 6.0);
}

TEST_F(HeardThroughTheCard, IirCoefficientDemoLowPassesAtFourKilohertz) {
  EXPECT_LT(band_over_low_db("iir-coefficient-demo", 2000, 15000, 20000), -10.0);
}

}  // namespace
