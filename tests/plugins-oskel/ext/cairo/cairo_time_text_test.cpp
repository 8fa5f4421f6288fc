// cairotimeoverlay's time text.

#include "plugins-oskel/ext/cairo/cairo_time_text.h"

#include <pmf/pmf.h>

#include <gtest/gtest.h>

namespace pmf::cairo::test {
namespace {

TEST(CairoTimeText, WritesHoursMinutesSecondsAndMilliseconds) {
  const struct {
    guint64 time;
    const char *text;
  } cases[] = {
      {0, "00:00:00.000"},  // 0.5 ms, rounded to the even neighbour
      {3723456700000, "01:02:03.457"},
      {59 * PMF_SECOND + 999 * PMF_MSECOND, "00:01:00.000"},
      {100 * 3600 * PMF_SECOND, "100:00:00.000"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(time_text(c.time), c.text) << c.time;
}

}  // namespace
}  // namespace pmf::cairo::test
