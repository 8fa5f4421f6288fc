// The GAB2 chunk reader and the SubRip cue splitter on chunks built from the format's public
// description: names and files in each text encoding, cut and hostile records, odd time lines.
#include <gtest/gtest.h>
#include <pmf/pmf.h>

#include <string>
#include <vector>

#include "plugins-oskel/pmf/avi/gab2.h"
#include "tests/plugins-oskel/pmf/avi/gab2_chunk.h"

namespace pmf::avi::test {
namespace {

TEST(Gab2Test, ReadsNameAndFileInEachEncoding) {
  const std::string srt = "1\n00:00:01,000 --> 00:00:02,500\nÉté\n\n";
  const struct {
    const char *name;
    std::vector<std::uint8_t> file;
  } cases[] = {
      {"utf-8", bytes_of(srt)},
      {"utf-8 with mark", bytes_of("\xEF\xBB\xBF" + srt)},
      {"utf-16le", utf16(srt, false, true)},
      {"utf-16be", utf16(srt, true, true)},
      {"windows-1252", bytes_of("1\n00:00:01,000 --> 00:00:02,500\n\xC9t\xE9\n\n")},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const auto chunk = gab2_chunk("Français", c.file);
    const auto parsed = parse_gab2(chunk);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->name, "Français");
    EXPECT_EQ(parsed->text, srt);
  }
}

TEST(Gab2Test, RefusesWhatIsNoChunk) {
  const auto good = gab2_chunk("x", bytes_of("1\n00:00:00,000 --> 00:00:01,000\na\n"));
  EXPECT_TRUE(parse_gab2(good).has_value());
  // Cut anywhere, the chunk is refused (a cut file record runs past the end).
  for (size_t size = 0; size + 1 < good.size(); size++)
    EXPECT_FALSE(parse_gab2(std::span<const std::uint8_t>(good.data(), size)).has_value()) << size;
  std::vector<std::uint8_t> bad_magic = good;
  bad_magic[0] = 'X';
  EXPECT_FALSE(parse_gab2(bad_magic).has_value());
  // A record claiming 4 GiB.
  std::vector<std::uint8_t> huge = {'G', 'A', 'B', '2', 0, 4, 0, 0xFF, 0xFF, 0xFF, 0xFF, 'a'};
  EXPECT_FALSE(parse_gab2(huge).has_value());
  // Only a name.
  std::vector<std::uint8_t> name_only = {'G', 'A', 'B', '2', 0, 2, 0, 2, 0, 0, 0, 'a', 0};
  EXPECT_FALSE(parse_gab2(name_only).has_value());
}

TEST(Gab2Test, SplitsSubripCues) {
  const std::string text =
      "1\r\n00:00:01,000 --> 00:00:02,000\r\nOne\r\n\r\n"
      "2\n00:01:02.250 --> 00:01:03.000\nTwo\nlines\n\n\n"
      "3\nno time line here\n\n"
      "4\n00:00:05,000 --> 00:00:04,000\nbackwards\n\n"
      "5\n01:00:00,000 --> 01:00:00,001\nlast";
  const auto cues = split_subrip(text);
  ASSERT_EQ(cues.size(), 3u);
  EXPECT_EQ(cues[0].start, 1 * PMF_SECOND);
  EXPECT_EQ(cues[0].end, 2 * PMF_SECOND);
  EXPECT_EQ(cues[0].block, "1\n00:00:01,000 --> 00:00:02,000\nOne\n\n");
  EXPECT_EQ(cues[1].start, 62 * PMF_SECOND + 250 * PMF_MSECOND);
  EXPECT_EQ(cues[1].block, "2\n00:01:02.250 --> 00:01:03.000\nTwo\nlines\n\n");
  EXPECT_EQ(cues[2].start, 3600 * PMF_SECOND);
  EXPECT_EQ(cues[2].end, 3600 * PMF_SECOND + PMF_MSECOND);
  EXPECT_TRUE(split_subrip("").empty());
  EXPECT_TRUE(split_subrip("\n\n\n").empty());
}

}  // namespace
}  // namespace pmf::avi::test
