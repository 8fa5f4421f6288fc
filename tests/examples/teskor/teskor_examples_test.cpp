// The tempo demo's window driven by keys on Xvfb, the pitch sweep and the inter test run as a
// user runs them: the sweep into a fake sink until
// it is interrupted, the inter test's consumer on Xvfb (the libXv stand-in preloaded) and on the
// tests' ALSA card, fed by its producer through the inter surface.

#include "tests/examples/example_runs.h"
#include "tests/examples/window_runs.h"
#include "tests/support/pmf_test_session_bus.h"
#include "tests/support/pmf_test_soundcard.h"
#include "tests/support/pmf_test_xvfb.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <string>
#include <vector>

namespace {

using pmf::test::example;
using pmf::test::lines_of;
using pmf::test::ProgramRun;
using pmf::test::run_example;
using pmf::test::run_until;

TEST(PitchSweep, NeedsOneSinkAndPlaysIntoItUntilInterrupted) {
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{}, std::vector<std::string>{"fakesink", "extra"}}) {
    const ProgramRun usage = run_example("pitch-sweep", args);
    EXPECT_EQ(usage.exit_status, 1);
    EXPECT_EQ(usage.err, "Usage: " + example("pitch-sweep") + " <audiosink>\n");
  }
  const ProgramRun missing = run_example("pitch-sweep", {"no-such-sink"});
  EXPECT_EQ(missing.exit_status, 1);
  EXPECT_NE(missing.err.find("no-such-sink"), std::string::npos) << missing.err;

  const ProgramRun run = run_until("pitch-sweep", {"fakesink"}, "Running\n", 20);
  EXPECT_EQ(run.term_signal, SIGINT) << "nothing ends its loop";
  EXPECT_EQ(run.out, "Running\n");
}

TEST(InterTest, TheConsumerShowsWhatTheProducerMakes) {
  static pmf::test::Xvfb xvfb;
  if (!xvfb.running())
    GTEST_SKIP() << "no Xvfb";
  const pmf::test::TestSoundCard card("S16_LE", 1, 44100);
  pmf::test::EnvChanges env = card.env();
  const std::string record = card.dir().path("shown.raw");
  env.insert({{"DISPLAY", xvfb.display()},
              {"LD_PRELOAD", PMF_XVSTANDIN_LIBRARY},
              {"ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0"},
              {"PMF_XVSTANDIN_ADAPTORS", "Xvfb image:80:YUY2,I420"},
              {"PMF_XVSTANDIN_RECORD", record}});
  pmf::test::RunningProgram program({example("pmfintertest"), "-v"}, env);
  ASSERT_TRUE(program.started());
  // Both pipelines climb to PLAYING through their own state messages; the timer ticks.
  EXPECT_TRUE(program.wait_for_output(".\n.\n.\n", 30 * G_USEC_PER_SEC)) << program.output();
  program.send_signal(SIGINT);
  const ProgramRun run = program.finish(10 * G_USEC_PER_SEC);
  int to_playing = 0;
  for (const std::string &line : lines_of(run.out)) {
    EXPECT_EQ(line.rfind("error:", 0), std::string::npos) << line;
    if (line == "state change from PAUSED to PLAYING")
      ++to_playing;
  }
  EXPECT_EQ(to_playing, 2) << run.out;
  EXPECT_NE(run.out.find("pipeline: intervideosrc ! queue ! xvimagesink name=sink "
                         "interaudiosrc ! queue ! alsasink latency-time=100000000 \n"),
            std::string::npos);
  // Frames of 320 × 240 in I420 reached the window. (The card is opened, but with the
  // consumer's 100 s of latency nothing is played in these seconds.)
  struct stat shown {};
  ASSERT_EQ(stat(record.c_str(), &shown), 0) << "no image was put";
  EXPECT_GE(shown.st_size, 320 * 240 * 3 / 2);
  EXPECT_EQ(shown.st_size % (320 * 240 * 3 / 2), 0);
}

TEST(InterTest, AnUnknownOptionEndsIt) {
  const ProgramRun run = run_example("pmfintertest", {"--no-such-option"});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.out.rfind("option parsing failed: ", 0), 0u) << run.out;
}

TEST(ScaletempoDemo, KeysChangeTheRateStartPlaybackAndQuit) {
  static pmf::test::Xvfb xvfb;
  if (!xvfb.running())
    GTEST_SKIP() << "no Xvfb";
  pmf::test::TempDir dir;
  const std::string media =
      pmf::test::make_media(dir, "tone.mp3", "sine=d=60:r=8000", {"-b:a", "32k"});
  const pmf::test::NullSinks sinks;
  pmf::test::EnvChanges env = sinks.env();
  env["DISPLAY"] = xvfb.display();
  env["G_MESSAGES_DEBUG"] = "all";  // the window's and the player's log lines
  // The demo plays through the desktop's GConf sinks, which reach GConf over a session bus: it
  // gets a private one (GConf's daemon keeps its settings in the sinks' home directory).
  const pmf::test::SessionBus bus;
  env["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
  pmf::test::RunningProgram program({example("pmf-scaletempo-demo"), media}, env);
  ASSERT_TRUE(program.started());
  // The playlist's first file is loaded and paused at its start.
  ASSERT_TRUE(program.wait_for_output("Playing paused", 30 * G_USEC_PER_SEC)) << program.output();
  const std::string window = pmf::test::find_window(xvfb.display(), "Scaletempo Demo");
  ASSERT_FALSE(window.empty());
  const struct {
    const char *key;
    const char *then;
    const char *settled;  // the player's log line once what the key started is over, or NULL
  } steps[] = {
      // "faster-small": a flushing seek at the new rate. The player reports no state change
      // until that seek has prerolled again: the state change of a key pressed before that
      // would be taken for the seek's and go unreported.
      {"bracketright", "Rate changed to 1.06",
       "state changed from PAUSED to PAUSED, pending VOID_PENDING"},
      {"ctrl+p", "Playing started", nullptr},
  };
  for (const auto &step : steps) {
    SCOPED_TRACE(step.key);
    EXPECT_EQ(pmf::test::xdotool(xvfb.display(), {"key", "--window", window, step.key}).exit_status,
              0);
    EXPECT_TRUE(program.wait_for_output(step.then, 20 * G_USEC_PER_SEC)) << program.output();
    if (step.settled)
      EXPECT_TRUE(program.wait_for_output(step.settled, 20 * G_USEC_PER_SEC)) << program.output();
  }
  pmf::test::xdotool(xvfb.display(), {"key", "--window", window, "q"});
  const ProgramRun run = program.finish(20 * G_USEC_PER_SEC);
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.out.find("PLAYER ERROR"), std::string::npos) << run.out;
}

}  // namespace
