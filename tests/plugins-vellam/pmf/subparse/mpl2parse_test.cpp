// The MPL2 line routine: times, italics, escaping, blank handling, and lines it refuses.
#include "plugins-vellam/pmf/subparse/mpl2parse.h"

#include <gtest/gtest.h>

#include "tests/support/pmf_test_log.h"

namespace pmf::subparse::test {
namespace {

// One table row: an input line and what parse_mpl2 must make of it. For refused rows the test
// returns before comparing start and duration, so their zeros are never checked.
struct Line {
  const char *name;
  const char *line;
  const char *text;  // NULL: refused
  guint64 start, duration;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Line.
void PrintTo(const Line &line, std::ostream *os) {
  *os << line.name;
}

class Mpl2Test : public ::testing::TestWithParam<Line> {};

TEST_P(Mpl2Test, GivesTimesAndMarkup) {
  const Line &c = GetParam();
  ParserState state = {};
  // Seeded with values no accepted row expects, so a field the parser leaves untouched shows up as
  // a failure.
  state.state = 3;
  state.start_time = 7;
  state.duration = 7;
  gchar *text = parse_mpl2(&state, c.line);
  // Checked before the branch on c.text, so a refused line must also move the state from 3 to 4.
  EXPECT_EQ(state.state, 4);
  if (!c.text) {
    EXPECT_EQ(text, nullptr);
    return;
  }
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, c.text);
  EXPECT_EQ(state.start_time, c.start);
  EXPECT_EQ(state.duration, c.duration);
  // The returned string belongs to the caller.
  g_free(text);
}

// Numbers count tenths of a second: [10][25] starts at 10 * 100 ms = 1 s and lasts 15 * 100 ms =
// 1500 ms. A slash affects only its own segment between bars. Row names become test names, so they
// must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Lines, Mpl2Test,
    ::testing::Values(Line{"plain", "[10][25]Hello", "Hello", PMF_SECOND, 1500 * PMF_MSECOND},
                      Line{"italic_then_normal", "[0][30]/Italic|Normal", "<i>Italic</i>\nNormal",
                           0, 3 * PMF_SECOND},
                      Line{"blanks_and_escapes", "[5][40]  A & B |  /C", "A &amp; B \n<i>C</i>",
                           500 * PMF_MSECOND, 3500 * PMF_MSECOND},
                      Line{"markup_characters", "[1][2]<b>'x'\"y\"</b>",
                           "&lt;b&gt;&apos;x&apos;&quot;y&quot;&lt;/b&gt;", 100 * PMF_MSECOND,
                           100 * PMF_MSECOND},
                      Line{"blanks_before_numbers", "[ 12][\t13] \tTabbed", "Tabbed",
                           1200 * PMF_MSECOND, 100 * PMF_MSECOND},
                      Line{"empty_text", "[5][40]", "", 500 * PMF_MSECOND, 3500 * PMF_MSECOND},
                      Line{"empty_segments", "[0][1]||/", "<i></i>", 0, 100 * PMF_MSECOND},
                      // A stop before the start has no length.
                      Line{"stop_before_start", "[40][5]Late", "Late", 4 * PMF_SECOND, 0},
                      Line{"large_times", "[4294967295][4294967295]x", "x",
                           guint64(4294967295u) * 100 * PMF_MSECOND, 0},
                      Line{"no_times", "Hello", nullptr, 0, 0},
                      Line{"one_time", "[10]Hello", nullptr, 0, 0},
                      Line{"not_numbers", "[a][b]Hello", nullptr, 0, 0}),
    [](const ::testing::TestParamInfo<Line> &param) { return param.param.name; });

}  // namespace
}  // namespace pmf::subparse::test
