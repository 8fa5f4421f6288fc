// chopmydata behind a file source: the pieces put together are the file, each "min-size" plus
// a multiple of "step-size" up to "max-size", and the rest at the end of the stream.
#include "tests/support/pmf_test_capture.h"
#include "tests/support/pmf_test_tempdir.h"

#include <pmf/pmf.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pmf::debugutilsteskor::test {
namespace {

std::string file_content() {
  std::string content(50021, '\0');
  guint32 state = 7;
  for (char &c : content) {
    state = state * 1664525u + 1013904223u;
    c = static_cast<char>(state >> 24);
  }
  return content;
}

struct ChopCase {
  const char *properties;
  guint min;
  guint max;
  guint step;
};

class ChopMyDataPieces : public ::testing::TestWithParam<ChopCase> {};

TEST_P(ChopMyDataPieces, PutTogetherAreTheInput) {
  const ChopCase c = GetParam();
  pmf::test::TempDir dir;
  const std::string content = file_content();
  const std::string path = dir.write_file("input", content);
  pmf::test::CapturePipeline p("filesrc location=" + path + " blocksize=3000 ! chopmydata " +
                               c.properties);
  ASSERT_EQ(p.play_to_end(), "");
  std::string data;
  std::vector<guint> sizes;
  for (const auto &buffer : p.buffers()) {
    data.append(reinterpret_cast<const char *>(PMF_BUFFER_DATA(buffer.get())),
                PMF_BUFFER_SIZE(buffer.get()));
    sizes.push_back(PMF_BUFFER_SIZE(buffer.get()));
  }
  EXPECT_EQ(data.size(), content.size());
  EXPECT_TRUE(data == content);
  ASSERT_GE(sizes.size(), 2u);
  for (size_t i = 0; i + 1 < sizes.size(); i++) {
    EXPECT_GE(sizes[i], c.min) << i;
    EXPECT_LE(sizes[i], c.max) << i;
    EXPECT_EQ((sizes[i] - c.min) % c.step, 0u) << i << ": " << sizes[i];
  }
  EXPECT_GT(sizes.back(), 0u);
  EXPECT_LE(sizes.back(), c.max);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChopMyDataPieces,
    ::testing::Values(ChopCase{"", 1, 4096, 1},
                      ChopCase{"min-size=100 max-size=900 step-size=200", 100, 900, 200},
                      // bigger than the input buffers: pieces span them
                      ChopCase{"min-size=5000 max-size=7000 step-size=7", 5000, 7000, 7},
                      ChopCase{"min-size=64 max-size=64", 64, 64, 1}));

}  // namespace
}  // namespace pmf::debugutilsteskor::test
