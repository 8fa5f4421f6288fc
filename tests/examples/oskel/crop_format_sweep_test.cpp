// crop-format-sweep into a fake sink: it walks the formats of the crop element's template,
// tells which ones the test source cannot give, and crops the others, without an error.

#include "tests/examples/example_runs.h"

#include <gtest/gtest.h>

#include <csignal>
#include <regex>
#include <string>
#include <vector>

namespace {

using pmf::test::lines_of;
using pmf::test::ProgramRun;
using pmf::test::run_until;

TEST(CropFormatSweep, WalksTheTemplateFormatsIntoAFakeSink) {
  // The whole sweep crops every format for seconds: the first formats tell enough.
  const ProgramRun run =
      run_until("crop-format-sweep", {"--videosink=fakesink"}, "", /*seconds=*/8);
  const std::vector<std::string> lines = lines_of(run.out);
  ASSERT_GE(lines.size(), 3u) << run.out << run.err;
  EXPECT_EQ(lines[0], "Trying videosink 'fakesink' ...ok");
  const std::regex format(R"(Format: (video/x-raw-(yuv|rgb|gray)[^ ]*,.*?)( not supported)?)");
  int tried = 0;
  for (size_t i = 1; i < lines.size(); ++i) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[i], m, format)) << lines[i];
    EXPECT_EQ(lines[i].find("ERROR"), std::string::npos);
    if (!m[3].matched)
      ++tried;
  }
  EXPECT_GE(tried, 2) << run.out;
  EXPECT_EQ(run.err.find("ERROR"), std::string::npos) << run.err;
}

}  // namespace
