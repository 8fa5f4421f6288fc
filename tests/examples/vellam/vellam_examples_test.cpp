// The Vellam set's examples run as a user runs them.

#include "tests/support/pmf_test_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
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

TEST(VellamExamples, ChannelLayoutDemoAddsThePositionsByName) {
  const ProgramRun run = run_example("channel-layout-demo");
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.out,
            "Test caps #1: audio/x-raw-int, channels=(int)2\n"
            "Test caps #2: audio/x-raw-int, channels=(int)2, "
            "channel-positions=(PmfAudioChannelPosition)< front-left, front-right >\n");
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
