// The classic OSS elements, and oss4sink, on the /dev/dsp and /dev/mixer of libpulsedsp (the
// sound server's OSS emulation, preloaded by its installed path into the programs run here):
// ossmixer lists and sets its channels, audiotestsrc ! osssink is heard on the server, and
// oss4sink refuses a device that is not OSS version 4.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/plugins-oskel/ext/pulseaudio/pulse_test_util.h"
#include "tests/support/pmf_test_pads.h"
#include "tests/support/pmf_test_program.h"
#include "tests/support/pmf_test_sound_server.h"

namespace pmf::ossaudio::test {
namespace {

using pmf::pulseaudio::test::loud_part;
using pmf::pulseaudio::test::LoudPart;
using pmf::pulseaudio::test::NullSink;
using pmf::pulseaudio::test::samples_of;
using pmf::test::sound_server;

// |argv| run with libpulsedsp preloaded, playing into |sink|.
pmf::test::ProgramRun run_on_pulsedsp(const std::vector<std::string> &argv,
                                      const std::string &sink = "") {
  pmf::test::EnvChanges env = sound_server().client_env();
  env["LD_PRELOAD"] = PMF_PULSEDSP_LIBRARY;
  // What libpulsedsp loses at exit is none of ours.
  env["ASAN_OPTIONS"] = "detect_leaks=0";
  if (!sink.empty())
    env["PULSE_SINK"] = sink;
  return pmf::test::run_program(argv, env);
}

#define PMF_REQUIRE_PULSEDSP()                                                        \
  do {                                                                                \
    PMF_REQUIRE_SOUND_SERVER();                                                       \
    if (!g_file_test(PMF_PULSEDSP_LIBRARY, G_FILE_TEST_EXISTS))                       \
      GTEST_SKIP() << PMF_PULSEDSP_LIBRARY << " is not installed (pulseaudio-utils)"; \
  } while (0)

TEST(PulseDsp, OssMixerChannels) {
  PMF_REQUIRE_PULSEDSP();
  const pmf::test::ProgramRun run = run_on_pulsedsp({PMF_PULSEDSP_CLIENT, "ossmixer"});
  ASSERT_EQ(run.exit_status, 0) << run.out << run.err;
  // libpulsedsp offers PCM and IGain; a playback mixer leaves PCM out, IGain is the
  // input gain. A level goes through the server's volume and back with rounding.
  const std::vector<std::string> lines = pmf::test::lines_of(run.out);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "TRACK In-gain 2"), lines.end()) << run.out;
  int left = -1, right = -1;
  for (const std::string &line : lines)
    sscanf(line.c_str(), "VOLUME %d %d", &left, &right);
  EXPECT_NEAR(left, 40, 1) << run.out;
  EXPECT_NEAR(right, 40, 1) << run.out;
}

TEST(PulseDsp, Oss4SinkRefusesClassicOss) {
  PMF_REQUIRE_PULSEDSP();
  const pmf::test::ProgramRun run = run_on_pulsedsp({PMF_PULSEDSP_CLIENT, "oss4sink"});
  ASSERT_EQ(run.exit_status, 0) << run.out << run.err;
  EXPECT_EQ(run.out,
            "ERROR 6 Could not open audio device for playback. This version of the Open Sound "
            "System is not supported by this element.\n");
}

TEST(PulseDsp, OssSinkIsHeardOnTheServer) {
  PMF_REQUIRE_PULSEDSP();
  NullSink sink;
  const size_t recorders =
      pmf::test::lines_of(sound_server().pactl({"list", "short", "source-outputs"}).out).size();
  pmf::test::RunningProgram parec(
      {pmf::test::SoundServer::program("parec"), "--latency-msec=20", "-d", sink.monitor(),
       "--format=s16le", "--rate=44100", "--channels=1", "--raw"},
      sound_server().client_env());
  ASSERT_TRUE(pmf::test::eventually([&] {
    return pmf::test::lines_of(sound_server().pactl({"list", "short", "source-outputs"}).out)
               .size() > recorders;
  }));
  // Two seconds of tone.
  const pmf::test::ProgramRun launch = run_on_pulsedsp(
      {PMF_LAUNCH_PROGRAM, "audiotestsrc", "num-buffers=200", "samplesperbuffer=441", "volume=0.5",
       "!", "audio/x-raw-int,rate=44100,channels=1", "!", "osssink"},
      sink.name());
  EXPECT_EQ(launch.exit_status, 0) << launch.out << launch.err;
  std::vector<int16_t> recorded;
  const bool heard = pmf::test::eventually([&] {
    parec.read_for(10000);
    recorded = samples_of(parec.output());
    const LoudPart part = loud_part(recorded);
    return part.count > 0 && recorded.size() > part.last + 4410;
  });
  parec.send_signal(SIGTERM);
  parec.finish(5 * G_USEC_PER_SEC);
  ASSERT_TRUE(heard) << recorded.size() << " samples recorded";
  // The tone from its start to its end, at a level libpulsedsp's stream volume may have
  // changed (so measured against a low threshold). Parts of it may be missing: on a loaded
  // machine, up to half of it has been seen to go missing on the way through libpulsedsp, and up
  // to 15 ms at its end (the device reset when the sink stops while libpulsedsp still holds
  // samples it did not report as queued): 20 ms are allowed there.
  const LoudPart part = loud_part(recorded, 100);
  EXPECT_GE(part.span(), size_t(88200 - 44100 / 50));
  EXPECT_GE(part.count, size_t(88200 / 4));
}

}  // namespace
}  // namespace pmf::ossaudio::test
