// Location patterns of the multifile elements: integer conversions filled by our own code,
// every other conversion refused.
#include "plugins-oskel/pmf/multifile/multifile_pattern.h"

#include <gtest/gtest.h>

namespace pmf::multifile::test {
namespace {

TEST(LocationPattern, FillsOneIntegerConversionAndRefusesTheRest) {
  struct Case {
    const char *pattern;
    long index;
    const char *expected;  // nullptr: refused
  };
  const Case cases[] = {
      {"%05d", 7, "00007"},
      {"/tmp/frame%d.png", 12, "/tmp/frame12.png"},
      {"100%%-%03i", 4, "100%-004"},
      {"%x.bin", 255, "ff.bin"},
      {"%-4u|", 3, "3   |"},
      {"%ld", 9, "9"},
      {"same.raw", 5, "same.raw"},  // without a conversion every index names one file
      {"%s", 1, nullptr},
      {"%d-%d", 1, nullptr},
      {"%n", 1, nullptr},
      {"%*d", 1, nullptr},
      {"%.3d", 1, nullptr},
      {"%99999d", 1, nullptr},
      {"trailing%", 1, nullptr},
  };
  for (const Case &c : cases) {
    const std::optional<std::string> name = format_location(c.pattern, c.index);
    if (c.expected) {
      ASSERT_TRUE(name.has_value()) << c.pattern;
      EXPECT_EQ(*name, c.expected) << c.pattern;
    } else {
      EXPECT_FALSE(name.has_value()) << c.pattern << " gave " << name.value_or("");
    }
  }
}

}  // namespace
}  // namespace pmf::multifile::test
