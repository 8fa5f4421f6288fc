// Clock time units, conversions and the printing form.

#include <pmf/pmf.h>

#include <gtest/gtest.h>

#include <sys/time.h>
#include <time.h>

#include <string>

namespace {

// The text is copied into a std::string before g_free, so callers compare by value and own no GLib
// memory.
std::string print_time(PmfClockTime t) {
  gchar *text = g_strdup_printf("%" PMF_TIME_FORMAT, PMF_TIME_ARGS(t));
  std::string result(text);
  g_free(text);
  return result;
}

}  // namespace

TEST(PmfClockTime, UnitsAndValidity) {
  EXPECT_EQ(PMF_SECOND, G_GINT64_CONSTANT(1000000000));
  EXPECT_EQ(PMF_MSECOND, 1000000);
  EXPECT_EQ(PMF_USECOND, 1000);
  EXPECT_EQ(PMF_NSECOND, 1);
  EXPECT_EQ(PMF_CLOCK_TIME_NONE, G_MAXUINT64);
  EXPECT_FALSE(PMF_CLOCK_TIME_IS_VALID(PMF_CLOCK_TIME_NONE));
  EXPECT_TRUE(PMF_CLOCK_TIME_IS_VALID(0));
  EXPECT_TRUE(PMF_CLOCK_TIME_IS_VALID(G_MAXUINT64 - 1));

  // The sum is 3045006007 ns. The conversions cut off the remainder instead of rounding: 3 s, 3045
  // ms, 3045006 us.
  PmfClockTime t = 3 * PMF_SECOND + 45 * PMF_MSECOND + 6 * PMF_USECOND + 7;
  EXPECT_EQ(PMF_TIME_AS_SECONDS(t), 3u);
  EXPECT_EQ(PMF_TIME_AS_MSECONDS(t), 3045u);
  EXPECT_EQ(PMF_TIME_AS_USECONDS(t), 3045006u);
  // The result is the second argument minus the first and is signed, so a later first argument
  // gives a negative difference.
  EXPECT_EQ(PMF_CLOCK_DIFF(t, PmfClockTime{0}), -static_cast<PmfClockTimeDiff>(t));
  EXPECT_EQ(PMF_CLOCK_DIFF(PmfClockTime{0}, t), static_cast<PmfClockTimeDiff>(t));
}

TEST(PmfClockTime, ConvertsTimevalAndTimespec) {
  // The 567891234 ns part is no whole number of microseconds: timeval drops the last 234 ns on the
  // round trip, timespec keeps them.
  const PmfClockTime t = 1234 * PMF_SECOND + 567891234;

  struct timeval tv {};
  PMF_TIME_TO_TIMEVAL(t, tv);
  EXPECT_EQ(tv.tv_sec, 1234);
  EXPECT_EQ(tv.tv_usec, 567891);
  EXPECT_EQ(PMF_TIMEVAL_TO_TIME(tv), 1234 * PMF_SECOND + 567891000);

  struct timespec ts {};
  PMF_TIME_TO_TIMESPEC(t, ts);
  EXPECT_EQ(ts.tv_sec, 1234);
  EXPECT_EQ(ts.tv_nsec, 567891234);
  EXPECT_EQ(PMF_TIMESPEC_TO_TIME(ts), t);
}

TEST(PmfClockTime, PrintsHoursMinutesSecondsNanoseconds) {
  EXPECT_EQ(print_time(0), "0:00:00.000000000");
  EXPECT_EQ(print_time(1), "0:00:00.000000001");
  EXPECT_EQ(print_time(((2 * 60 + 3) * 60 + 4) * PMF_SECOND + 5 * PMF_MSECOND),
            "2:03:04.005000000");
  // Hours are neither padded nor wrapped into days.
  EXPECT_EQ(print_time(100 * 3600 * PMF_SECOND), "100:00:00.000000000");
  // Valid times keep minutes and seconds below 60, so this text cannot be mistaken for one.
  EXPECT_EQ(print_time(PMF_CLOCK_TIME_NONE), "99:99:99.999999999");
  // The largest valid time still prints its real value.
  EXPECT_EQ(print_time(G_MAXUINT64 - 1), "5124095:34:33.709551614");
}
