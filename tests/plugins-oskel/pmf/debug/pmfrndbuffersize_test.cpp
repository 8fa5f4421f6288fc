// rndbuffersize pulling a file: the pieces put together are the file, each between "min" and
// "max" bytes but the last, which ends the stream short; the same seed cuts the same way; an
// upstream that only pushes is refused with an error.
#include "tests/support/pmf_test_capture.h"
#include "tests/support/pmf_test_tempdir.h"

#include <pmf/pmf.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pmf::debug::test {
namespace {

// 100003 bytes of a pattern that does not repeat with a short period.
std::string file_content() {
  std::string content(100003, '\0');
  guint32 state = 1;
  for (char &c : content) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 24);
  }
  return content;
}

struct Cut {
  std::string data;
  std::vector<guint> sizes;
};

Cut cut(const std::string &path, const char *properties) {
  pmf::test::CapturePipeline p("filesrc location=" + path + " ! rndbuffersize " + properties);
  EXPECT_EQ(p.play_to_end(), "");
  Cut result;
  for (const auto &buffer : p.buffers()) {
    result.data.append(reinterpret_cast<const char *>(PMF_BUFFER_DATA(buffer.get())),
                       PMF_BUFFER_SIZE(buffer.get()));
    result.sizes.push_back(PMF_BUFFER_SIZE(buffer.get()));
  }
  return result;
}

struct SizeCase {
  const char *properties;
  guint min;
  guint max;
};

class RndBufferSizeCuts : public ::testing::TestWithParam<SizeCase> {};

TEST_P(RndBufferSizeCuts, OutputIsTheInputInPiecesWithinBounds) {
  const SizeCase c = GetParam();
  pmf::test::TempDir dir;
  const std::string content = file_content();
  const std::string path = dir.write_file("input", content);
  const Cut result = cut(path, c.properties);
  EXPECT_EQ(result.data.size(), content.size());
  EXPECT_TRUE(result.data == content);
  ASSERT_FALSE(result.sizes.empty());
  for (size_t i = 0; i + 1 < result.sizes.size(); i++) {
    EXPECT_GE(result.sizes[i], c.min) << i;
    EXPECT_LE(result.sizes[i], c.max) << i;
  }
  EXPECT_LE(result.sizes.back(), c.max);
}

INSTANTIATE_TEST_SUITE_P(Cases, RndBufferSizeCuts,
                         ::testing::Values(SizeCase{"min=100 max=3000 seed=5", 100, 3000},
                                           SizeCase{"min=1 max=8 seed=9", 1, 8},
                                           // 100003 is not a multiple: the last is short
                                           SizeCase{"min=4096 max=4096", 4096, 4096}));

TEST(RndBufferSize, SameSeedCutsTheSameWay) {
  pmf::test::TempDir dir;
  const std::string path = dir.write_file("input", file_content());
  const Cut first = cut(path, "min=10 max=5000 seed=77");
  EXPECT_EQ(cut(path, "min=10 max=5000 seed=77").sizes, first.sizes);
  EXPECT_NE(cut(path, "min=10 max=5000 seed=78").sizes, first.sizes);
}

TEST(RndBufferSize, RefusesAnUpstreamThatOnlyPushes) {
  pmf::test::TempDir dir;
  const std::string path = dir.write_file("input", file_content());
  pmf::test::CapturePipeline p("pushfilesrc location=" + path + " ! rndbuffersize");
  EXPECT_NE(p.play_to_end(), "");
}

}  // namespace
}  // namespace pmf::debug::test
