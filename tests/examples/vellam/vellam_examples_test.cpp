// The Vellam set's examples run as a user runs them.

#include "tests/support/pmf_test_program.h"
#include "tests/support/pmf_test_soundcard.h"
#include "tests/support/pmf_test_tempdir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using pmf::test::lines_of;
using pmf::test::ProgramRun;

ProgramRun run_example(const std::string &name, const std::vector<std::string> &args = {}) {
  std::vector<std::string> argv{std::string(PMF_EXAMPLES_DIR) + "/" + name};
  argv.insert(argv.end(), args.begin(), args.end());
  return pmf::test::run_program(argv, {});
}

TEST(VellamExamples, AppBufferRoundtripGivesEachBlockBackOnceItsBufferIsFreed) {
  const ProgramRun run = run_example("app-buffer-roundtrip");
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const std::regex created(R"((\d): creating buffer for pointer (\S+), (\S+))");
  const std::regex retrieved(R"(retrieved buffer (\S+))");
  const std::regex freed(R"(freeing buffer for pointer (\S+))");
  std::vector<std::string> blocks, buffers, retrieved_buffers;
  std::map<std::string, int> frees;
  int index = 0;
  for (const std::string &line : lines_of(run.out)) {
    std::smatch m;
    if (std::regex_match(line, m, created)) {
      EXPECT_EQ(std::stoi(m[1]), index++);
      blocks.push_back(m[2]);
      buffers.push_back(m[3]);
    } else if (std::regex_match(line, m, retrieved)) {
      retrieved_buffers.push_back(m[1]);
    } else if (std::regex_match(line, m, freed)) {
      ++frees[m[1]];
    } else {
      ADD_FAILURE() << "unexpected line: " << line;
    }
  }
  ASSERT_EQ(blocks.size(), 10u);
  // Every buffer comes out in order; a last pull may meet the end of the stream.
  ASSERT_GE(retrieved_buffers.size(), 10u);
  EXPECT_EQ(std::vector<std::string>(retrieved_buffers.begin(), retrieved_buffers.begin() + 10),
            buffers);
  for (const std::string &block : blocks)
    EXPECT_EQ(frees[block], 1) << "block " << block;
  EXPECT_EQ(frees.size(), 10u);
}

// A mono 16-bit WAV of a second at 8000 Hz whose samples are never silent, written by sox; its
// samples as they are in the file.
std::string make_tone_wav(const pmf::test::TempDir &dir, const std::string &name) {
  const ProgramRun made = pmf::test::run_program(
      {"/usr/bin/sox", "-n", "-r", "8000", "-c", "1", "-b", "16", dir.path(name), "synth", "1",
       "sine", "440", "sine", "1000", "remix", "1", "dcshift", "0.2"},
      {});
  EXPECT_EQ(made.exit_status, 0) << made.err;
  const ProgramRun raw = pmf::test::run_program(
      {"/usr/bin/sox", dir.path(name), "-t", "raw", dir.path(name + ".raw")}, {});
  EXPECT_EQ(raw.exit_status, 0) << raw.err;
  std::ifstream in(dir.path(name + ".raw"), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(VellamExamples, MemoryFeedProgramsPlayTheWholeFileEachTheirWay) {
  for (const char *program :
       {"memory-feed-stream", "memory-feed-push", "memory-feed-seekable", "memory-feed-random"}) {
    SCOPED_TRACE(program);
    const pmf::test::TestSoundCard card("S16_LE", 1, 8000);
    const std::string samples = make_tone_wav(card.dir(), "tone.wav");
    const ProgramRun run = pmf::test::run_program(
        {std::string(PMF_EXAMPLES_DIR) + "/" + program, card.dir().path("tone.wav")}, card.env());
    EXPECT_EQ(run.exit_status, 0) << run.err;
    // The whole file is heard: what the sink prerolled on exactly, and the rest as long as
    // the file (the audio sink may leave a gap where the card first drained its buffer).
    const std::string played = pmf::test::without_silence(card.played());
    EXPECT_NEAR(static_cast<double>(played.size()), static_cast<double>(samples.size()),
                samples.size() * 0.05);
    EXPECT_TRUE(played.compare(0, 3200, samples, 0, 3200) == 0)
        << "the first 200 ms differ from the file's";
  }
}

TEST(VellamExamples, MemoryFeedProgramsTellWhatIsMissing) {
  const ProgramRun usage = run_example("memory-feed-push");
  EXPECT_EQ(usage.exit_status, 255);
  EXPECT_EQ(usage.out,
            std::string("usage: ") + PMF_EXAMPLES_DIR + "/memory-feed-push <filename>\n");
  const ProgramRun missing = run_example("memory-feed-push", {"/nonexistent/file.wav"});
  EXPECT_EQ(missing.exit_status, 254);
  EXPECT_EQ(missing.out.rfind("failed to open file: ", 0), 0u) << missing.out;
}

TEST(VellamExamples, SinkToSourceRelayPlaysTheDecodedFileThroughTheSecondPipeline) {
  const pmf::test::TestSoundCard card("S16_LE", 1, 8000);
  // A name the launch description must quote.
  const std::string samples = make_tone_wav(card.dir(), "a \"quoted\" tone.wav");
  const ProgramRun run =
      pmf::test::run_program({std::string(PMF_EXAMPLES_DIR) + "/sink-to-source-relay",
                              card.dir().path("a \"quoted\" tone.wav")},
                             card.env());
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_NE(run.out.find("Let's run!\n"), std::string::npos);
  EXPECT_NE(run.out.find("Pushing a buffer of size "), std::string::npos);
  EXPECT_NE(run.out.find("The source got dry\n"), std::string::npos);
  EXPECT_NE(run.out.find("Finished playback\nGoing out\n"), std::string::npos) << run.out;
  // As with the memory feeds: exact up to where the card first drained its buffer, the length
  // of the file.
  const std::string played = pmf::test::without_silence(card.played());
  EXPECT_NEAR(static_cast<double>(played.size()), static_cast<double>(samples.size()),
              samples.size() * 0.05);
  EXPECT_TRUE(played.compare(0, 3200, samples, 0, 3200) == 0)
      << "the first 200 ms differ from the file's";
}

TEST(VellamExamples, ChannelLayoutDemoAddsThePositionsByName) {
  const ProgramRun run = run_example("channel-layout-demo");
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.out,
            "Test caps #1: audio/x-raw-int, channels=(int)2\n"
            "Test caps #2: audio/x-raw-int, channels=(int)2, "
            "channel-positions=(PmfAudioChannelPosition)< front-left, front-right >\n");
}

// The same measurement made independently with numpy: per line the type, n, the window and the
// float transform's largest real and imaginary parts over bins 1 to n - 1.
constexpr char kFftReference[] = R"(
import numpy as np
for t in ("s16", "s32", "f32", "f64"):
    for n in (200, 300):
        L = 2 * n - 2
        i = np.arange(L)
        windows = {
            "none": np.ones(L),
            "hamming": 0.54 - 0.46 * np.cos(2 * np.pi * i / L),
            "hann": 0.5 - 0.5 * np.cos(2 * np.pi * i / L),
            "bartlett": 1 - np.abs(2 * i - (L - 1)) / (L - 1),
            "blackman": 0.42 - 0.5 * np.cos(2 * np.pi * i / L) + 0.08 * np.cos(4 * np.pi * i / L),
        }
        x = np.tile([-1.0, 1.0], L // 2)
        for name, w in windows.items():
            f = np.fft.rfft(x * w)[1:n]
            print(t, n, name, max(0.0, f.real.max()), max(0.0, f.imag.max()))
)";

TEST(VellamExamples, FftPeakReportMatchesAnIndependentTransform) {
  const ProgramRun run = run_example("fft-peak-report");
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const ProgramRun reference =
      pmf::test::run_program({"/usr/bin/python3", "-c", kFftReference}, {});
  ASSERT_EQ(reference.exit_status, 0) << reference.err;

  // 4 types of two sizes of five lines, a blank line between the sizes and two after a type.
  const std::vector<std::string> lines = lines_of(run.out);
  ASSERT_EQ(lines.size(), 4u * 13u) << run.out;
  const std::vector<std::string> expected = lines_of(reference.out);
  ASSERT_EQ(expected.size(), 40u);
  const std::regex row(
      R"((s16|s32|f32|f64) (\d+), (\w+) *: maxfr: +(\S+) +(\S+) maxfi: +(\S+) +(\S+))");
  size_t e = 0;
  for (size_t l = 0; l < lines.size(); ++l) {
    const size_t in_type = l % 13;
    if (in_type == 5 || in_type >= 11) {
      EXPECT_EQ(lines[l], "") << "line " << l;
      continue;
    }
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[l], m, row)) << lines[l];
    std::istringstream ref(expected[e++]);
    std::string type, window;
    int n;
    double ref_r, ref_i;
    ref >> type >> n >> window >> ref_r >> ref_i;
    SCOPED_TRACE(lines[l]);
    EXPECT_EQ(m[1], type);
    EXPECT_EQ(std::stoi(m[2]), n);
    EXPECT_EQ(m[3], window);
    const double got_r = std::stod(m[4]), got_i = std::stod(m[6]);
    const int length = 2 * n - 2;
    if (type == "s16" || type == "s32") {
      // The integer transforms divide by the length; the float result scaled to full scale.
      const double full = type == "s16" ? 32767.0 : 2147483647.0;
      EXPECT_NEAR(got_r, ref_r * full / length, 2.0);
      EXPECT_NEAR(got_i, ref_i * full / length, 2.0);
    } else {
      const double tolerance = type == "f32" ? 1e-3 : 1e-4;
      EXPECT_NEAR(got_r, ref_r, tolerance * std::max(1.0, ref_r));
      EXPECT_NEAR(got_i, ref_i, tolerance * std::max(1.0, ref_i));
    }
    // The scale factor is full scale over the maximum, infinite for a maximum of 0.
    if (std::string(m[4]) == "0")
      EXPECT_EQ(m[5], "inf");
  }
}

TEST(VellamExamples, EncodingExampleListsWhatTheRegistryCanWrite) {
  const ProgramRun lists = run_example("encoding-example");
  ASSERT_EQ(lists.exit_status, 0) << lists.err;
  const std::vector<std::string> lines = lines_of(lists.out);
  auto at = [&](const std::string &line) {
    return std::find(lines.begin(), lines.end(), line) - lines.begin();
  };
  const auto containers = at("Container formats:");
  const auto video = at("Video encoding formats:");
  const auto audio = at("Audio encoding formats:");
  ASSERT_LT(containers, video);
  ASSERT_LT(video, audio);
  ASSERT_LT(audio, static_cast<long>(lines.size()));
  // mpegtsmux writes transport streams of both packet sizes.
  const auto ts = at("  video/mpegts, systemstream=(boolean)true, packetsize=(int)188");
  EXPECT_GT(ts, containers);
  EXPECT_LT(ts, video);

  const ProgramRun held = run_example(
      "encoding-example", {"video/mpegts, systemstream=(boolean)true, packetsize=(int)188"});
  ASSERT_EQ(held.exit_status, 0) << held.err;
  EXPECT_NE(held.out.find("  video/mpeg, mpegversion=(int)4, systemstream=(boolean)false\n"),
            std::string::npos)
      << held.out;

  const ProgramRun none = run_example("encoding-example", {"video/x-nothing-writes-this"});
  EXPECT_EQ(none.exit_status, 1);
  EXPECT_EQ(none.err, "No muxer writes video/x-nothing-writes-this\n");
}

}  // namespace
