// The codecs' running clock as a table: stamps from a base taken from the input (or 0), unit
// counts at whole and fractional rates, what an unknown rate leaves, and a reset that keeps
// the rate.
#include <gtest/gtest.h>
#include <pmf/base/pmfcodecclock.h>
#include <pmf/cxx/ref.h>

#include <utility>
#include <vector>

namespace {

using Stamp = std::pair<PmfClockTime, PmfClockTime>;  // timestamp, duration

// Stamps one buffer for each of |units| after tracking a first input stamped |input|.
std::vector<Stamp> stamps(gint rate_n, gint rate_d, PmfClockTime input,
                          std::vector<guint64> units) {
  PmfCodecClock clock;
  pmf_codec_clock_init(&clock);
  pmf_codec_clock_set_rate(&clock, rate_n, rate_d);
  pmf::MiniObjectRef<PmfBuffer> in(pmf::kAdopt, pmf_buffer_new());
  PMF_BUFFER_TIMESTAMP(in.get()) = input;
  pmf_codec_clock_track(&clock, in.get());
  // A later input's time does not move a base already taken.
  PMF_BUFFER_TIMESTAMP(in.get()) = 99 * PMF_SECOND;
  pmf_codec_clock_track(&clock, in.get());
  std::vector<Stamp> out;
  for (guint64 n : units) {
    pmf::MiniObjectRef<PmfBuffer> buffer(pmf::kAdopt, pmf_buffer_new());
    pmf_codec_clock_stamp(&clock, buffer.get(), n);
    out.emplace_back(PMF_BUFFER_TIMESTAMP(buffer.get()), PMF_BUFFER_DURATION(buffer.get()));
  }
  return out;
}

TEST(CodecClock, Stamps) {
  constexpr PmfClockTime ms = PMF_MSECOND, none = PMF_CLOCK_TIME_NONE;
  const struct {
    const char *name;
    gint rate_n, rate_d;
    PmfClockTime input;
    std::vector<guint64> units;
    std::vector<Stamp> want;
  } rows[] = {
      {"samples from the input's time",
       8000,
       1,
       2 * PMF_SECOND,
       {160, 160},
       {{2 * PMF_SECOND, 20 * ms}, {2 * PMF_SECOND + 20 * ms, 20 * ms}}},
      {"an input without time starts at 0",
       1000,
       1,
       none,
       {10, 5},
       {{0, 10 * ms}, {10 * ms, 5 * ms}}},
      {"pictures at 30000/1001",
       30000,
       1001,
       0,
       {1, 1, 1},
       {{0, 33366666}, {33366666, 33366666}, {66733333, 33366666}}},
      {"samples that do not divide evenly", 44100, 1, 0, {1, 1}, {{0, 22675}, {22675, 22675}}},
      {"no rate: nothing stamped", 0, 1, PMF_SECOND, {10}, {{none, none}}},
      {"a zero denominator is no rate", 25, 0, 0, {1}, {{none, none}}},
  };
  for (const auto &row : rows)
    EXPECT_EQ(stamps(row.rate_n, row.rate_d, row.input, row.units), row.want) << row.name;
}

TEST(CodecClock, ResetForgetsTheBaseAndKeepsTheRate) {
  PmfCodecClock clock;
  pmf_codec_clock_init(&clock);
  pmf_codec_clock_set_rate(&clock, 100, 1);
  pmf_codec_clock_restart(&clock, PMF_SECOND);
  pmf::MiniObjectRef<PmfBuffer> buffer(pmf::kAdopt, pmf_buffer_new());
  pmf_codec_clock_stamp(&clock, buffer.get(), 50);
  EXPECT_EQ(pmf_codec_clock_time(&clock), PMF_SECOND + PMF_SECOND / 2);
  pmf_codec_clock_reset(&clock);
  EXPECT_EQ(clock.base, PMF_CLOCK_TIME_NONE);
  EXPECT_EQ(pmf_codec_clock_time(&clock), 0u);
  PMF_BUFFER_TIMESTAMP(buffer.get()) = 3 * PMF_SECOND;
  pmf_codec_clock_track(&clock, buffer.get());
  EXPECT_EQ(pmf_codec_clock_time(&clock), 3 * PMF_SECOND);
}

}  // namespace
