// play-and-record on a real sound server (PipeWire's PulseAudio service): the automatic sink
// plays into a null sink, the automatic source records that sink's monitor, and a recording of
// the monitor taken beside the program holds the played tone.

#include "tests/examples/example_runs.h"
#include "tests/support/pmf_test_bound.h"
#include "tests/support/pmf_test_sound_server.h"

#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using pmf::test::ProgramRun;
using pmf::test::RunningProgram;

// The frequency of the tone in |samples| at |rate|: the median, over the tenths of a second
// that are loud throughout, of the frequency their rising zero crossings give; 0 without any.
double tone_frequency(const std::vector<int16_t> &samples, int rate) {
  const size_t window = static_cast<size_t>(rate / 10);
  std::vector<double> found;
  for (size_t start = 0; start + window <= samples.size(); start += window) {
    size_t first_rise = 0, last_rise = 0, rises = 0, quiet = 0;
    for (size_t i = start + 1; i < start + window; ++i) {
      quiet += std::abs(samples[i]) < 100;
      if (samples[i - 1] < 0 && samples[i] >= 0) {
        if (!rises)
          first_rise = i;
        last_rise = i;
        ++rises;
      }
    }
    // A window holding silence (before the tone, or a gap) tells nothing.
    if (quiet < window / 20 && rises >= 2)
      found.push_back(double(rises - 1) * rate / double(last_rise - first_rise));
  }
  if (found.empty())
    return 0;
  std::sort(found.begin(), found.end());
  return found[found.size() / 2];
}

// The samples of a 16-bit WAV file (its "data" chunk).
std::vector<int16_t> wav_samples(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  std::vector<int16_t> samples;
  size_t at = 12;
  while (at + 8 <= bytes.size()) {
    uint32_t size = 0;
    memcpy(&size, bytes.data() + at + 4, 4);
    if (bytes.compare(at, 4, "data") == 0) {
      const size_t count = std::min<size_t>(size, bytes.size() - at - 8) / 2;
      samples.resize(count);
      memcpy(samples.data(), bytes.data() + at + 8, count * 2);
      break;
    }
    at += 8 + size;
  }
  return samples;
}

TEST(PlayAndRecord, PlaysAndRecordsTheNullSinkTogether) {
  PMF_REQUIRE_SOUND_SERVER();
  pmf::test::SoundServer &server = pmf::test::sound_server();
  const int module = server.add_null_sink("play_and_record", "PlayAndRecord");
  ASSERT_GE(module, 0);
  pmf::test::TempDir dir;
  const std::string recorded = dir.path("monitor.wav");
  const std::string parecord = pmf::test::SoundServer::program("parecord");
  ASSERT_FALSE(parecord.empty()) << "parecord is not installed";
  pmf::test::EnvChanges recorder_env = server.client_env();
  recorder_env["PULSE_SERVER"] = server.server();
  RunningProgram recorder({parecord, "--device=play_and_record.monitor", "--format=s16le",
                           "--rate=44100", "--channels=1", "--file-format=wav", recorded},
                          recorder_env);
  ASSERT_TRUE(recorder.started());
  // The recording runs before the program starts.
  for (int i = 0; i < pmf::test::bound_count(100) &&
                  server.pactl({"list", "short", "source-outputs"}).out.empty();
       ++i)
    g_usleep(G_USEC_PER_SEC / 10);

  // The program's automatic sink and source take the server's defaults: the null sink and its
  // monitor.
  pmf::test::EnvChanges env{{"PULSE_SERVER", server.server()},
                            {"PULSE_SINK", "play_and_record"},
                            {"PULSE_SOURCE", "play_and_record.monitor"},
                            {"DISPLAY", ""}};
  RunningProgram program({pmf::test::example("play-and-record")}, env);
  ASSERT_TRUE(program.started());
  EXPECT_TRUE(program.wait_for_output("prerolled, starting synchronized playback and recording\n",
                                      30 * G_USEC_PER_SEC))
      << program.output();
  // Both streams run on the server: the tone into the null sink, the recording from its
  // monitor (beside parecord's), until parecord has more than a second of it.
  const gint64 end = g_get_monotonic_time() + pmf::test::bound_us(30 * G_USEC_PER_SEC);
  GStatBuf written;
  while ((g_stat(recorded.c_str(), &written) != 0 || written.st_size < 44 + 2 * 56000) &&
         g_get_monotonic_time() < end)
    g_usleep(G_USEC_PER_SEC / 10);
  const ProgramRun inputs = server.pactl({"list", "short", "sink-inputs"});
  const ProgramRun outputs = server.pactl({"list", "short", "source-outputs"});
  program.send_signal(SIGINT);
  const ProgramRun run = program.finish(10 * G_USEC_PER_SEC);
  recorder.send_signal(SIGINT);
  recorder.finish(10 * G_USEC_PER_SEC);
  server.unload_module(module);

  EXPECT_EQ(run.term_signal, SIGINT) << "nothing ends its loop but an error or the end\n"
                                     << run.err;
  EXPECT_EQ(run.out.rfind("going to PAUSED\nwaiting for playback preroll\n"
                          "ASYNC done play_bin\n"
                          "prerolled, starting synchronized playback and recording\n",
                          0),
            0u)
      << run.out;
  EXPECT_EQ(run.out.find("error:"), std::string::npos) << run.out;
  EXPECT_EQ(pmf::test::lines_of(inputs.out).size(), 1u) << inputs.out;
  EXPECT_EQ(pmf::test::lines_of(outputs.out).size(), 2u) << outputs.out;

  const std::vector<int16_t> samples = wav_samples(recorded);
  EXPECT_GT(samples.size(), 44100u) << "at least a second was recorded";
  // audiotestsrc's tone: 440 Hz.
  EXPECT_NEAR(tone_frequency(samples, 44100), 440.0, 2.0);
}

}  // namespace
