// Segments: seeks, new segments and the running time they accumulate, clipping, and the
// conversions between positions, stream time and running time.

#include "tests/support/pmf_test_log.h"

#include <pmf/cxx/segmentmath.h>
#include <pmf/pmf.h>

#include <gtest/gtest.h>

#include <ostream>

namespace {

// Checks the arithmetic of PmfSegment against expected values worked out by hand: positions to
// running time and stream time and back, clipping of intervals, seeks, chained segments and moving
// a segment to a given running time. The table-driven suites build a segment with time_segment,
// adjust accum, duration or last_stop, make the call under test and compare the result with the
// literals of the row. The single tests cover sequences of calls, where each new segment builds on
// the state its predecessor left, and refused calls, which must leave the record byte for byte as
// it was. The constant here marks an unset position or time in inputs and results alike.
constexpr gint64 kNone = -1;

// A time segment configured by one new-segment event.
PmfSegment time_segment(gdouble rate, gdouble applied_rate, gint64 start, gint64 stop,
                        gint64 time) {
  // The record starts as uninitialized stack memory, and the new-segment call reads the old
  // segment to work out how much running time it contributed. Initializing first gives it an old
  // segment that has played nothing, so accum is still 0 when the helper returns.
  PmfSegment segment;
  pmf_segment_init(&segment, PMF_FORMAT_TIME);
  pmf_segment_set_newsegment_full(&segment, FALSE, rate, applied_rate, PMF_FORMAT_TIME, start, stop,
                                  time);
  return segment;
}

// --- running time and stream time ---------------------------------------------------------

struct ConversionCase {
  // PrintToStringParamName turns the printed row into the test's name suffix, so a name has to be
  // unique within its table and made of letters and digits, without spaces or dashes.
  const char *name;
  // Running time is divided by the magnitude of this rate, and its sign decides which end of the
  // segment playback starts from. Stream time does not depend on it.
  gdouble rate;
  // Scales stream time only: AppliedDouble moves position 150 to 1000 + 50 * 2 = 1100 while its
  // running time stays 50.
  gdouble applied_rate;
  // time is the stream time that belongs to start, and accum is the running time that had passed
  // before this segment began. A stop of kNone leaves the segment open.
  gint64 start, stop, time, accum;
  gint64 position;
  // Expected results; kNone means that the position has no such time. The two can differ in this,
  // as in UnknownTime and ReverseWithoutStop.
  gint64 running_time;
  gint64 stream_time;
};

// googletest finds this operator by argument-dependent lookup, so it has to stay in the same
// namespace as the struct. Without it the row would be printed as raw bytes, which cannot serve as
// a test name.
std::ostream &operator<<(std::ostream &out, const ConversionCase &c) {
  return out << c.name;
}

class SegmentConversion : public testing::TestWithParam<ConversionCase> {};

TEST_P(SegmentConversion, MapsPositionToRunningAndStreamTime) {
  const ConversionCase &c = GetParam();
  PmfSegment segment = time_segment(c.rate, c.applied_rate, c.start, c.stop, c.time);
  // Written straight into the record, which spares each row a chain of earlier segments that would
  // add up to this value.
  segment.accum = c.accum;
  EXPECT_EQ(pmf_segment_to_running_time(&segment, PMF_FORMAT_TIME, c.position), c.running_time);
  EXPECT_EQ(pmf_segment_to_stream_time(&segment, PMF_FORMAT_TIME, c.position), c.stream_time);
  // The inline conversions a sink uses for every buffer agree wherever they apply.
  if (pmf::segment_math::is_unit_rate(segment)) {
    // A row that passes the guard is held to the same two literals as the library functions, so
    // the two implementations cannot drift apart unnoticed.
    const pmf::segment_math::UnitRateTimes times =
        pmf::segment_math::unit_rate_times(segment, c.position);
    EXPECT_EQ(times.running, c.running_time);
    EXPECT_EQ(times.stream, c.stream_time);
  }
}

// Forward running time is (position - start) / rate + accum: Half gives 50 / 0.5 + 7 = 107, and
// DoubleTruncates drops the fraction of 25.5. Backward it counts from stop, so ReverseAtStart
// gives 200 - 100 + 30 = 130, and without a stop there is nothing to count from. A negative
// applied rate subtracts from time and is held at zero: 10 - 50 becomes 0. Both ends of the
// segment are valid positions here, unlike in clipping.
INSTANTIATE_TEST_SUITE_P(
    Rates, SegmentConversion,
    testing::Values(
        // name, rate, applied, start, stop, time, accum, position, running, stream
        ConversionCase{"AtStart", 1, 1, 100, 200, 1000, 0, 100, 0, 1000},
        ConversionCase{"Inside", 1, 1, 100, 200, 1000, 0, 150, 50, 1050},
        ConversionCase{"AtStop", 1, 1, 100, 200, 1000, 0, 200, 100, 1100},
        ConversionCase{"BeforeStart", 1, 1, 100, 200, 1000, 0, 99, kNone, kNone},
        ConversionCase{"AfterStop", 1, 1, 100, 200, 1000, 0, 201, kNone, kNone},
        ConversionCase{"NoPosition", 1, 1, 100, 200, 1000, 0, kNone, kNone, kNone},
        ConversionCase{"OpenEnd", 1, 1, 100, kNone, 1000, 0, 1000000, 999900, 1000900},
        ConversionCase{"Accumulated", 1, 1, 100, 200, 1000, 500, 150, 550, 1050},
        ConversionCase{"Double", 2, 1, 100, 200, 1000, 0, 150, 25, 1050},
        ConversionCase{"DoubleAtStop", 2, 1, 100, 200, 1000, 0, 200, 50, 1100},
        ConversionCase{"DoubleTruncates", 2, 1, 100, 200, 1000, 0, 151, 25, 1051},
        ConversionCase{"Half", 0.5, 1, 100, 200, 1000, 7, 150, 107, 1050},
        ConversionCase{"ReverseAtStop", -1, 1, 100, 200, 1000, 0, 200, 0, 1100},
        ConversionCase{"ReverseInside", -1, 1, 100, 200, 1000, 0, 150, 50, 1050},
        ConversionCase{"ReverseAtStart", -1, 1, 100, 200, 1000, 30, 100, 130, 1000},
        ConversionCase{"ReverseDouble", -2, 1, 100, 200, 1000, 0, 100, 50, 1000},
        ConversionCase{"ReverseWithoutStop", -1, 1, 100, kNone, 1000, 0, 150, kNone, 1050},
        ConversionCase{"AppliedDouble", 1, 2, 100, 200, 1000, 0, 150, 50, 1100},
        ConversionCase{"AppliedHalf", 1, 0.5, 100, 200, 1000, 0, 150, 50, 1025},
        ConversionCase{"AppliedReverse", 1, -1, 100, 200, 1000, 0, 150, 50, 950},
        ConversionCase{"AppliedReverseDouble", 1, -2, 100, 200, 1000, 0, 150, 50, 900},
        ConversionCase{"AppliedReverseStopsAtZero", 1, -1, 100, 200, 10, 0, 150, 50, 0},
        ConversionCase{"RateAndAppliedRate", 2, 2, 100, 200, 1000, 0, 150, 25, 1100},
        ConversionCase{"UnknownTime", 1, 1, 100, 200, kNone, 0, 150, 50, kNone},
        ConversionCase{"Saturates", 1, 1, 0, kNone, G_MAXINT64 - 10, G_MAXINT64 - 10, 100,
                       G_MAXINT64, G_MAXINT64}),
    testing::PrintToStringParamName());

TEST(PmfSegment, ConversionsRefuseAnotherFormat) {
  PmfSegment segment = time_segment(1, 1, 0, kNone, 0);
  // The segment is in time format, so a position in bytes cannot be related to it; each conversion
  // has to report the misuse and return kNone.
  PMF_EXPECT_CRITICAL(
      EXPECT_EQ(pmf_segment_to_running_time(&segment, PMF_FORMAT_BYTES, 10), kNone));
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_segment_to_stream_time(&segment, PMF_FORMAT_BYTES, 10), kNone));
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_segment_to_position(&segment, PMF_FORMAT_BYTES, 10), kNone));
}

TEST(PmfSegment, UndefinedSegmentTakesTheFormatOfItsFirstUse) {
  PmfSegment *segment = pmf_segment_new();
  EXPECT_EQ(segment->format, PMF_FORMAT_UNDEFINED);
  // The conversion is not a pure read: it writes the caller's format into a segment that has none
  // yet. The defaults (start 0, rate 1, accum 0) then map 10 to 10.
  EXPECT_EQ(pmf_segment_to_running_time(segment, PMF_FORMAT_BYTES, 10), 10);
  EXPECT_EQ(segment->format, PMF_FORMAT_BYTES);
  pmf_segment_free(segment);
}

// --- running time back to a position -----------------------------------------------------

struct PositionCase {
  // Doubles as the test name suffix, under the same naming limits as in the conversion table.
  const char *name;
  gdouble rate;
  gint64 start, stop, accum;
  // Input of the reverse lookup. It includes accum, so a value below accum lies before this
  // segment and has no position in it.
  gint64 running_time;
  gint64 position;
};

std::ostream &operator<<(std::ostream &out, const PositionCase &c) {
  return out << c.name;
}

class SegmentPosition : public testing::TestWithParam<PositionCase> {};

TEST_P(SegmentPosition, FindsThePositionOfARunningTime) {
  const PositionCase &c = GetParam();
  PmfSegment segment = time_segment(c.rate, 1, c.start, c.stop, c.start);
  // The lookup has to subtract this before it scales by the rate; the rows with a nonzero accum
  // would catch the wrong order.
  segment.accum = c.accum;
  EXPECT_EQ(pmf_segment_to_position(&segment, PMF_FORMAT_TIME, c.running_time), c.position);
}

// Forward, the position is start + (running time - accum) * rate; backward it is stop minus the
// same product. ReverseDouble gives 200 - (35 - 10) * 2 = 150. A result beyond either end is
// refused rather than clamped: PastStop would be 100 + 101 = 201, one past the stop, and
// ReversePastStart would be 200 - 101 = 99.
INSTANTIATE_TEST_SUITE_P(Rates, SegmentPosition,
                         testing::Values(
                             // name, rate, start, stop, accum, running time, position
                             PositionCase{"AtAccum", 1, 100, 200, 50, 50, 100},
                             PositionCase{"Inside", 1, 100, 200, 50, 80, 130},
                             PositionCase{"AtStop", 1, 100, 200, 50, 150, 200},
                             PositionCase{"PastStop", 1, 100, 200, 50, 151, kNone},
                             PositionCase{"BeforeAccum", 1, 100, 200, 50, 49, kNone},
                             PositionCase{"NoRunningTime", 1, 100, 200, 0, kNone, kNone},
                             PositionCase{"OpenEnd", 1, 100, kNone, 0, 1000000, 1000100},
                             PositionCase{"Double", 2, 100, 200, 0, 25, 150},
                             PositionCase{"Half", 0.5, 100, 200, 0, 100, 150},
                             PositionCase{"Reverse", -1, 100, 200, 0, 30, 170},
                             PositionCase{"ReverseAtStart", -1, 100, 200, 0, 100, 100},
                             PositionCase{"ReversePastStart", -1, 100, 200, 0, 101, kNone},
                             PositionCase{"ReverseDouble", -2, 100, 200, 10, 35, 150},
                             PositionCase{"ReverseWithoutStop", -1, 100, kNone, 0, 30, kNone}),
                         testing::PrintToStringParamName());

// Every position of the segment maps to a running time whose position maps back to the same
// running time; at rates of magnitude 1 or less no two positions share a running time, so the
// position itself comes back.
TEST(PmfSegment, ToPositionInvertsToRunningTime) {
  // At rate 3 the positions 1000, 1001 and 1002 truncate to the same running time 777, which leads
  // back to 1000, so there only the running time can be compared. At rate 0.5 position 1001 gives
  // 779 and comes back as 1001.
  for (gdouble rate : {1.0, -1.0, 0.5, -0.5, 2.0, -2.0, 3.0}) {
    PmfSegment segment = time_segment(rate, 1, 1000, 1300, 0);
    segment.accum = 777;
    for (gint64 position = 1000; position <= 1300; position++) {
      gint64 running_time = pmf_segment_to_running_time(&segment, PMF_FORMAT_TIME, position);
      // This has to come before the round trip. kNone converts to kNone in both directions, so a
      // conversion that wrongly refused a position would otherwise pass the next check. ASSERT
      // ends the test at the first mismatch instead of reporting hundreds of positions.
      ASSERT_NE(running_time, kNone) << "rate " << rate << " position " << position;
      gint64 back = pmf_segment_to_position(&segment, PMF_FORMAT_TIME, running_time);
      ASSERT_EQ(pmf_segment_to_running_time(&segment, PMF_FORMAT_TIME, back), running_time)
          << "rate " << rate << " position " << position;
      if (std::abs(rate) <= 1.0) {
        ASSERT_EQ(back, position) << "rate " << rate;
      }
    }
  }
}

// --- clipping ------------------------------------------------------------------------------

struct ClipCase {
  const char *name;
  // The start is fixed at 100 by the test body. The duration matters in the row with an open
  // segment, where it takes the place of the missing stop.
  gint64 segment_stop, duration;
  gint64 start, stop;
  gboolean inside;
  // Compared only when inside is TRUE; the zeros in the other rows are fillers.
  gint64 clip_start, clip_stop;
};

std::ostream &operator<<(std::ostream &out, const ClipCase &c) {
  return out << c.name;
}

class SegmentClip : public testing::TestWithParam<ClipCase> {};

TEST_P(SegmentClip, ClipsIntoTheSegment) {
  const ClipCase &c = GetParam();
  PmfSegment segment = time_segment(1, 1, 100, c.segment_stop, 0);
  pmf_segment_set_duration(&segment, PMF_FORMAT_TIME, c.duration);
  // No row expects 12345, so an output that the call forgets to write shows up as a mismatch.
  gint64 clip_start = 12345, clip_stop = 12345;
  ASSERT_EQ(pmf_segment_clip(&segment, PMF_FORMAT_TIME, c.start, c.stop, &clip_start, &clip_stop),
            c.inside);
  if (c.inside) {
    EXPECT_EQ(clip_start, c.clip_start);
    EXPECT_EQ(clip_stop, c.clip_stop);
  }
}

// An interval that merely touches the segment is outside: 50 to 100 ends where the segment starts,
// and 200 to 250 starts where it stops. The empty interval 100 to 100 still counts as inside. An
// unknown start stays unknown, while an unknown stop becomes the segment's stop if it has one.
// With an open segment and duration 180, a stop of 5000 is cut to 180.
INSTANTIATE_TEST_SUITE_P(
    Intervals, SegmentClip,
    testing::Values(
        // name, segment stop (start is 100), duration, start, stop, inside, clipped
        ClipCase{"Inside", 200, kNone, 120, 130, TRUE, 120, 130},
        ClipCase{"OverStart", 200, kNone, 50, 150, TRUE, 100, 150},
        ClipCase{"OverStop", 200, kNone, 150, 250, TRUE, 150, 200},
        ClipCase{"OverBoth", 200, kNone, 50, 250, TRUE, 100, 200},
        ClipCase{"StartsAtStop", 200, kNone, 200, 250, FALSE, 0, 0},
        ClipCase{"AfterStop", 200, kNone, 250, 300, FALSE, 0, 0},
        ClipCase{"EndsAtStart", 200, kNone, 50, 100, FALSE, 0, 0},
        ClipCase{"BeforeStart", 200, kNone, 50, 99, FALSE, 0, 0},
        ClipCase{"EmptyAtStart", 200, kNone, 100, 100, TRUE, 100, 100},
        ClipCase{"NoStart", 200, kNone, kNone, 150, TRUE, kNone, 150},
        ClipCase{"NoStop", 200, kNone, 150, kNone, TRUE, 150, 200},
        ClipCase{"NoStopAfterSegment", 200, kNone, 250, kNone, FALSE, 0, 0},
        ClipCase{"Neither", 200, kNone, kNone, kNone, TRUE, kNone, 200},
        ClipCase{"OpenSegment", kNone, kNone, 50, 5000, TRUE, 100, 5000},
        ClipCase{"OpenSegmentNoStop", kNone, kNone, 150, kNone, TRUE, 150, kNone},
        ClipCase{"OpenSegmentWithDuration", kNone, 180, 150, 5000, TRUE, 150, 180}),
    testing::PrintToStringParamName());

TEST(PmfSegment, ClipAcceptsMissingOutputs) {
  PmfSegment segment = time_segment(1, 1, 100, 200, 0);
  // Both outputs are optional, so a caller can use the return value alone as an inside or outside
  // test.
  EXPECT_TRUE(pmf_segment_clip(&segment, PMF_FORMAT_TIME, 50, 150, nullptr, nullptr));
  EXPECT_FALSE(pmf_segment_clip(&segment, PMF_FORMAT_TIME, 300, 400, nullptr, nullptr));
  PMF_EXPECT_CRITICAL(
      EXPECT_FALSE(pmf_segment_clip(&segment, PMF_FORMAT_BYTES, 50, 150, nullptr, nullptr)));
}

// --- seeks ---------------------------------------------------------------------------------

struct SeekCase {
  const char *name;
  gint64 duration;
  gdouble rate;
  PmfSeekFlags flags;
  // The type says how the next value is read: SET takes it as it stands, END adds it to the
  // duration, NONE ignores it and keeps the old start, and CUR adds it to the last position
  // reached, not to the old start.
  PmfSeekType start_type;
  gint64 start;
  // For the stop, CUR is relative to the old stop rather than to the last position: Relative turns
  // 500 and -100 into 400.
  PmfSeekType stop_type;
  gint64 stop;
  // The start and stop after the seek, and the position playback continues from: the start when
  // going forward, the stop when going backward, or the old 300 if that end was not moved.
  gint64 new_start, new_stop, new_last_stop;
  // In every row this is TRUE exactly when the last position differs from the 300 it had before
  // the seek.
  gboolean update;
};

std::ostream &operator<<(std::ostream &out, const SeekCase &c) {
  return out << c.name;
}

class SegmentSeek : public testing::TestWithParam<SeekCase> {};

// The segment before each seek plays 100 to 500 and has reached 300.
TEST_P(SegmentSeek, AppliesTheSeek) {
  const SeekCase &c = GetParam();
  PmfSegment segment = time_segment(1, 1, 100, 500, 100);
  pmf_segment_set_duration(&segment, PMF_FORMAT_TIME, c.duration);
  pmf_segment_set_last_stop(&segment, PMF_FORMAT_TIME, 300);
  // A seek only prepares the segment and plays nothing, so this value has to come out unchanged.
  segment.accum = 40;

  // Starts out as the opposite of the expected result, so a seek that leaves the output untouched
  // fails the check.
  gboolean update = !c.update;
  pmf_segment_set_seek(&segment, c.rate, PMF_FORMAT_TIME, c.flags, c.start_type, c.start,
                       c.stop_type, c.stop, &update);
  EXPECT_EQ(segment.start, c.new_start);
  EXPECT_EQ(segment.stop, c.new_stop);
  // After a seek the stream time at the start equals the start itself, whichever way the start was
  // chosen.
  EXPECT_EQ(segment.time, c.new_start);
  EXPECT_EQ(segment.last_stop, c.new_last_stop);
  EXPECT_EQ(update, c.update);
  EXPECT_EQ(segment.rate, c.rate);
  EXPECT_EQ(segment.abs_rate, std::abs(c.rate));
  EXPECT_EQ(segment.flags, c.flags);
  EXPECT_EQ(segment.accum, 40);
  EXPECT_EQ(segment.duration, c.duration);
}

// Two enumerators joined by | give an int in C++, which does not convert back to the enum by
// itself. The combined values let the suite see that the segment stores several flags at once.
constexpr auto kFlushAccurate =
    static_cast<PmfSeekFlags>(PMF_SEEK_FLAG_FLUSH | PMF_SEEK_FLAG_ACCURATE);
constexpr auto kKeySegmentSkip =
    static_cast<PmfSeekFlags>(PMF_SEEK_FLAG_KEY_UNIT | PMF_SEEK_FLAG_SEGMENT | PMF_SEEK_FLAG_SKIP);

// Values are clamped to 0 and the known duration: 300 - 400 becomes 0 and a stop of 2000 becomes
// 1000. An END seek with unknown duration leaves its end of the segment alone, so FromUnknownEnd
// changes nothing. A backward seek that explicitly unsets the stop starts from the duration, or
// from 0 if that is unknown too.
INSTANTIATE_TEST_SUITE_P(
    Types, SegmentSeek,
    testing::Values(
        // name, duration, rate, flags, start type/value, stop type/value,
        // resulting start, stop, last stop, update
        SeekCase{"SetBoth", 1000, 1, PMF_SEEK_FLAG_FLUSH, PMF_SEEK_TYPE_SET, 200, PMF_SEEK_TYPE_SET,
                 600, 200, 600, 200, TRUE},
        SeekCase{"SetToCurrentPosition", 1000, 1, kFlushAccurate, PMF_SEEK_TYPE_SET, 300,
                 PMF_SEEK_TYPE_NONE, 0, 300, 500, 300, FALSE},
        SeekCase{"KeepStart", 1000, 1, kKeySegmentSkip, PMF_SEEK_TYPE_NONE, 0, PMF_SEEK_TYPE_SET,
                 700, 100, 700, 300, FALSE},
        SeekCase{"Relative", 1000, 1, PMF_SEEK_FLAG_NONE, PMF_SEEK_TYPE_CUR, 50, PMF_SEEK_TYPE_CUR,
                 -100, 350, 400, 350, TRUE},
        SeekCase{"RelativeBeforeZero", 1000, 1, PMF_SEEK_FLAG_NONE, PMF_SEEK_TYPE_CUR, -400,
                 PMF_SEEK_TYPE_NONE, 0, 0, 500, 0, TRUE},
        SeekCase{"FromEnd", 1000, 1, PMF_SEEK_FLAG_NONE, PMF_SEEK_TYPE_END, -100, PMF_SEEK_TYPE_END,
                 0, 900, 1000, 900, TRUE},
        SeekCase{"FromUnknownEnd", kNone, 1, PMF_SEEK_FLAG_NONE, PMF_SEEK_TYPE_END, -100,
                 PMF_SEEK_TYPE_END, 0, 100, 500, 300, FALSE},
        SeekCase{"ClampedToDuration", 1000, 1, PMF_SEEK_FLAG_NONE, PMF_SEEK_TYPE_SET, -5,
                 PMF_SEEK_TYPE_SET, 2000, 0, 1000, 0, TRUE},
        SeekCase{"StopUnset", 1000, 1, PMF_SEEK_FLAG_NONE, PMF_SEEK_TYPE_SET, 0, PMF_SEEK_TYPE_SET,
                 kNone, 0, kNone, 0, TRUE},
        SeekCase{"ReverseSetBoth", 1000, -1, PMF_SEEK_FLAG_FLUSH, PMF_SEEK_TYPE_SET, 200,
                 PMF_SEEK_TYPE_SET, 400, 200, 400, 400, TRUE},
        SeekCase{"ReverseKeepStop", 1000, -1, PMF_SEEK_FLAG_NONE, PMF_SEEK_TYPE_SET, 200,
                 PMF_SEEK_TYPE_NONE, 0, 200, 500, 300, FALSE},
        SeekCase{"ReverseToUnsetStop", 1000, -1, PMF_SEEK_FLAG_NONE, PMF_SEEK_TYPE_SET, 0,
                 PMF_SEEK_TYPE_SET, kNone, 0, kNone, 1000, TRUE},
        SeekCase{"ReverseToUnsetStopUnknownDuration", kNone, -1, PMF_SEEK_FLAG_NONE,
                 PMF_SEEK_TYPE_SET, 0, PMF_SEEK_TYPE_SET, kNone, 0, kNone, 0, TRUE},
        SeekCase{"ReverseDoubleFromEnd", 1000, -2, PMF_SEEK_FLAG_NONE, PMF_SEEK_TYPE_NONE, 0,
                 PMF_SEEK_TYPE_END, -200, 100, 800, 800, TRUE}),
    testing::PrintToStringParamName());

TEST(PmfSegment, SeekRefusesBadArgumentsAndLeavesTheSegment) {
  PmfSegment segment = time_segment(1, 1, 100, 500, 100);
  // A copy of the whole record, so the comparison at the end also notices a field written before
  // the call gave up.
  const PmfSegment before = segment;
  gboolean update = FALSE;
  // A stop before the start.
  PMF_EXPECT_CRITICAL(pmf_segment_set_seek(&segment, 1.0, PMF_FORMAT_TIME, PMF_SEEK_FLAG_NONE,
                                           PMF_SEEK_TYPE_SET, 400, PMF_SEEK_TYPE_SET, 300,
                                           &update));
  // Running time is divided by the rate, so a rate of 0 is not a valid speed.
  PMF_EXPECT_CRITICAL(pmf_segment_set_seek(&segment, 0.0, PMF_FORMAT_TIME, PMF_SEEK_FLAG_NONE,
                                           PMF_SEEK_TYPE_SET, 0, PMF_SEEK_TYPE_NONE, 0, &update));
  PMF_EXPECT_CRITICAL(pmf_segment_set_seek(&segment, 1.0, PMF_FORMAT_BYTES, PMF_SEEK_FLAG_NONE,
                                           PMF_SEEK_TYPE_SET, 0, PMF_SEEK_TYPE_NONE, 0, &update));
  EXPECT_EQ(memcmp(&segment, &before, sizeof(PmfSegment)), 0);
}

TEST(PmfSegment, SeekOnAFreshSegmentSetsItsFormat) {
  PmfSegment segment;
  pmf_segment_init(&segment, PMF_FORMAT_UNDEFINED);
  // The undefined format adopts that of the seek instead of being refused as a mismatch. The final
  // null shows that a caller may decline the update result.
  pmf_segment_set_seek(&segment, 1.0, PMF_FORMAT_DEFAULT, PMF_SEEK_FLAG_NONE, PMF_SEEK_TYPE_SET,
                       4410, PMF_SEEK_TYPE_NONE, 0, nullptr);
  EXPECT_EQ(segment.format, PMF_FORMAT_DEFAULT);
  EXPECT_EQ(segment.start, 4410);
  EXPECT_EQ(segment.last_stop, 4410);
}

TEST(PmfSegment, SeekRelativeToAnUnknownStopKeepsIt) {
  PmfSegment segment = time_segment(1, 1, 100, kNone, 100);
  pmf_segment_set_last_stop(&segment, PMF_FORMAT_TIME, 300);
  gboolean update = TRUE;
  // Adding 100 to the marker -1 would make a bogus stop of 99, so a relative seek has to recognize
  // the unknown stop and leave it, along with the position that a backward seek would take from
  // it.
  pmf_segment_set_seek(&segment, -1.0, PMF_FORMAT_TIME, PMF_SEEK_FLAG_NONE, PMF_SEEK_TYPE_NONE, 0,
                       PMF_SEEK_TYPE_CUR, 100, &update);
  EXPECT_EQ(segment.stop, kNone);
  EXPECT_EQ(segment.last_stop, 300);
  EXPECT_FALSE(update);
}

// --- new segments and accumulated running time ---------------------------------------------

TEST(PmfSegment, NewSegmentsContinueTheRunningTime) {
  PmfSegment segment = time_segment(1, 1, 0, 1000, 0);
  // The empty segment left by initialization contributes nothing to the first real one.
  EXPECT_EQ(segment.accum, 0);
  EXPECT_EQ(segment.last_stop, 0);

  // A closed segment counts for its whole length.
  pmf_segment_set_newsegment(&segment, FALSE, 1.0, PMF_FORMAT_TIME, 5000, kNone, 5000);
  // The stop of 1000 decides here, even though last_stop was still 0 when the segment was
  // replaced.
  EXPECT_EQ(segment.accum, 1000);
  EXPECT_EQ(segment.last_stop, 5000);
  // Position 5000 is the start of the new segment, so its running time is just accum: the timeline
  // carries on where the old segment ended despite the jump in position.
  EXPECT_EQ(pmf_segment_to_running_time(&segment, PMF_FORMAT_TIME, 5000), 1000);

  // An open one counts up to the last position it reached.
  pmf_segment_set_last_stop(&segment, PMF_FORMAT_TIME, 5600);
  pmf_segment_set_newsegment(&segment, FALSE, 2.0, PMF_FORMAT_TIME, 0, 400, 0);
  // 5600 - 5000 = 600 played, on top of the earlier 1000.
  EXPECT_EQ(segment.accum, 1600);

  // A segment played at double rate took half its length.
  pmf_segment_set_newsegment(&segment, FALSE, -1.0, PMF_FORMAT_TIME, 0, 800, 0);
  // The 400 units at rate 2 add 200. It is the old segment's rate that counts, not the -1 being
  // set.
  EXPECT_EQ(segment.accum, 1800);
  // Playing backward starts at the stop.
  EXPECT_EQ(segment.last_stop, 800);
  EXPECT_EQ(pmf_segment_to_running_time(&segment, PMF_FORMAT_TIME, 800), 1800);

  // Closing the backward segment adds its length of 800 to 1800, because the magnitude of the rate
  // is used and running time does not shrink.
  pmf_segment_set_newsegment(&segment, FALSE, 1.0, PMF_FORMAT_TIME, 0, kNone, 0);
  EXPECT_EQ(segment.accum, 2600);
  EXPECT_EQ(segment.rate, 1.0);
  EXPECT_EQ(segment.applied_rate, 1.0);
}

TEST(PmfSegment, UpdatesCountOnlyWhatTheyCutOff) {
  PmfSegment segment = time_segment(1, 1, 0, kNone, 0);
  pmf_segment_set_last_stop(&segment, PMF_FORMAT_TIME, 300);

  // Moving the start to 200 means 0..200 has played; 300 is still inside.
  pmf_segment_set_newsegment(&segment, TRUE, 1.0, PMF_FORMAT_TIME, 200, kNone, 200);
  // With the update argument TRUE, the old segment is shortened rather than finished, so only the
  // part before the new start is added.
  EXPECT_EQ(segment.accum, 200);
  EXPECT_EQ(segment.last_stop, 300);
  // 200 + (300 - 200) gives 300, the same running time this position had before the update, so
  // playback sees no jump.
  EXPECT_EQ(pmf_segment_to_running_time(&segment, PMF_FORMAT_TIME, 300), 300);

  // A start past the last position pulls it along.
  pmf_segment_set_newsegment(&segment, TRUE, 1.0, PMF_FORMAT_TIME, 400, 900, 400);
  // The start moved from 200 to 400, which adds 200 to the earlier 200.
  EXPECT_EQ(segment.accum, 400);
  EXPECT_EQ(segment.last_stop, 400);

  // A start that moves back cuts nothing off.
  pmf_segment_set_newsegment(&segment, TRUE, 1.0, PMF_FORMAT_TIME, 350, 900, 350);
  EXPECT_EQ(segment.accum, 400);

  // Going backward, the update cuts off the end.
  PmfSegment reverse = time_segment(-1, 1, 0, 1000, 0);
  EXPECT_EQ(reverse.last_stop, 1000);
  pmf_segment_set_newsegment(&reverse, TRUE, -1.0, PMF_FORMAT_TIME, 0, 800, 0);
  // The stop moved from 1000 to 800, and those 200 units were the first to play. Position 800
  // therefore keeps the running time 200 that it had before.
  EXPECT_EQ(reverse.accum, 200);
  EXPECT_EQ(reverse.last_stop, 800);
  EXPECT_EQ(pmf_segment_to_running_time(&reverse, PMF_FORMAT_TIME, 800), 200);
}

TEST(PmfSegment, AppliedRateIsKept) {
  PmfSegment segment;
  pmf_segment_init(&segment, PMF_FORMAT_TIME);
  pmf_segment_set_newsegment_full(&segment, FALSE, 1.0, -2.0, PMF_FORMAT_TIME, 0, 100, 50);
  // The full form stores the applied rate as given, sign included; the short form below has no
  // such argument and puts it back to 1.
  EXPECT_EQ(segment.applied_rate, -2.0);
  pmf_segment_set_newsegment(&segment, FALSE, 1.0, PMF_FORMAT_TIME, 0, 100, 50);
  EXPECT_EQ(segment.applied_rate, 1.0);
}

TEST(PmfSegment, ClosingASegmentOfUnknownLengthWarns) {
  PmfSegment segment = time_segment(1, 1, 100, kNone, 0);
  // With neither a stop nor a last position there is no way to tell how long the segment played,
  // so closing it warns and adds nothing.
  pmf_segment_set_last_stop(&segment, PMF_FORMAT_TIME, kNone);
  PMF_EXPECT_WARNING(
      pmf_segment_set_newsegment(&segment, FALSE, 1.0, PMF_FORMAT_TIME, 0, kNone, 0));
  EXPECT_EQ(segment.accum, 0);
}

TEST(PmfSegment, LastStopBeforeTheStartCountsAsNothingPlayed) {
  PmfSegment segment = time_segment(1, 1, 100, kNone, 0);
  // 40 - 100 would add -60 and turn the running time back; the contribution is held at 0.
  pmf_segment_set_last_stop(&segment, PMF_FORMAT_TIME, 40);
  pmf_segment_set_newsegment(&segment, FALSE, 1.0, PMF_FORMAT_TIME, 0, kNone, 0);
  EXPECT_EQ(segment.accum, 0);
}

TEST(PmfSegment, NewSegmentInAnotherFormat) {
  PmfSegment segment = time_segment(1, 1, 0, 1000, 0);
  // Starting at 0 is the same in every format; the other values are meaningless here.
  pmf_segment_set_newsegment(&segment, FALSE, 1.0, PMF_FORMAT_BYTES, 0, 4096, 0);
  // The segment keeps its own format, and the byte stop of 4096 becomes unknown instead of being
  // taken for a time. The old segment is still closed over its full 0 to 1000.
  EXPECT_EQ(segment.format, PMF_FORMAT_TIME);
  EXPECT_EQ(segment.start, 0);
  EXPECT_EQ(segment.stop, kNone);
  EXPECT_EQ(segment.time, 0);
  EXPECT_EQ(segment.accum, 1000);

  // The three calls that follow are refused for different reasons: a nonzero start in a foreign
  // format, a stop before the start, and a zero rate.
  const PmfSegment before = segment;
  PMF_EXPECT_CRITICAL(
      pmf_segment_set_newsegment(&segment, FALSE, 1.0, PMF_FORMAT_BYTES, 10, 4096, 0));
  PMF_EXPECT_CRITICAL(
      pmf_segment_set_newsegment(&segment, FALSE, 1.0, PMF_FORMAT_TIME, 500, 400, 0));
  PMF_EXPECT_CRITICAL(pmf_segment_set_newsegment(&segment, FALSE, 0.0, PMF_FORMAT_TIME, 0, 400, 0));
  EXPECT_EQ(memcmp(&segment, &before, sizeof(PmfSegment)), 0);
}

// Positions from hostile streams reach the far ends of the 64-bit range; the arithmetic
// saturates instead of overflowing (the sanitizer build would stop on an overflow).
TEST(PmfSegment, ExtremePositionsSaturate) {
  PmfSegment segment = time_segment(1, 1, 0, G_MAXINT64, 0);
  // Closing the first segment already brings accum to the maximum; closing this one adds the same
  // length again, which a plain sum could not hold.
  pmf_segment_set_newsegment(&segment, FALSE, 1.0, PMF_FORMAT_TIME, 0, G_MAXINT64, 0);
  // This segment is about twice as long as a signed 64-bit value can express, and dividing by
  // 0.001 enlarges it a thousandfold, so both the subtraction and the scaling have to be limited.
  pmf_segment_set_newsegment(&segment, FALSE, 0.001, PMF_FORMAT_TIME, G_MININT64 + 1, G_MAXINT64,
                             G_MAXINT64);
  EXPECT_EQ(segment.accum, G_MAXINT64);
  EXPECT_EQ(pmf_segment_to_running_time(&segment, PMF_FORMAT_TIME, G_MAXINT64), G_MAXINT64);
  EXPECT_EQ(pmf_segment_to_stream_time(&segment, PMF_FORMAT_TIME, G_MAXINT64), G_MAXINT64);
  pmf_segment_set_last_stop(&segment, PMF_FORMAT_TIME, G_MAXINT64 - 5);
  // The target is 95 past the maximum, and with no duration set nothing else would clamp it.
  pmf_segment_set_seek(&segment, 1.0, PMF_FORMAT_TIME, PMF_SEEK_FLAG_NONE, PMF_SEEK_TYPE_CUR, 100,
                       PMF_SEEK_TYPE_NONE, 0, nullptr);
  EXPECT_EQ(segment.start, G_MAXINT64);
}

// --- moving the segment to a running time --------------------------------------------------

TEST(PmfSegment, SetRunningTimeMovesTheStart) {
  PmfSegment segment = time_segment(1, 1, 100, 500, 1000);
  segment.accum = 50;
  // Running time 150 is 100 past accum, so the start moves from 100 to 200 and accum becomes 150.
  // The two have to change together, or the remaining positions would shift in running time.
  ASSERT_TRUE(pmf_segment_set_running_time(&segment, PMF_FORMAT_TIME, 150));
  EXPECT_EQ(segment.start, 200);
  EXPECT_EQ(segment.accum, 150);
  EXPECT_EQ(segment.stop, 500);
  EXPECT_EQ(pmf_segment_to_running_time(&segment, PMF_FORMAT_TIME, 200), 150);
  // Stream times stay where they were.
  EXPECT_EQ(segment.time, 1100);
  EXPECT_EQ(pmf_segment_to_stream_time(&segment, PMF_FORMAT_TIME, 300), 1200);
}

TEST(PmfSegment, SetRunningTimeMovesTheStopWhenPlayingBackward) {
  PmfSegment segment = time_segment(-2, 1, 100, 500, 1000);
  // At rate -2, 50 units of running time cover 100 of position, so the stop drops from 500 to 400.
  // The start has not moved, which is why time stays at 1000.
  ASSERT_TRUE(pmf_segment_set_running_time(&segment, PMF_FORMAT_TIME, 50));
  EXPECT_EQ(segment.stop, 400);
  EXPECT_EQ(segment.start, 100);
  EXPECT_EQ(segment.time, 1000);
  EXPECT_EQ(segment.accum, 50);
  EXPECT_EQ(pmf_segment_to_running_time(&segment, PMF_FORMAT_TIME, 400), 50);
}

TEST(PmfSegment, SetRunningTimeOutsideLeavesTheSegment) {
  PmfSegment segment = time_segment(1, 1, 100, 500, 1000);
  segment.accum = 50;
  const PmfSegment before = segment;
  // With accum 50 and a length of 400 at rate 1, the segment covers running times 50 to 450. The
  // arguments are one value below that range, one just above it and the unset marker.
  EXPECT_FALSE(pmf_segment_set_running_time(&segment, PMF_FORMAT_TIME, 20));
  EXPECT_FALSE(pmf_segment_set_running_time(&segment, PMF_FORMAT_TIME, 451));
  EXPECT_FALSE(pmf_segment_set_running_time(&segment, PMF_FORMAT_TIME, kNone));
  EXPECT_EQ(memcmp(&segment, &before, sizeof(PmfSegment)), 0);
}

// --- the record itself and its types -------------------------------------------------------

TEST(PmfSegment, InitCopyAndBoxedType) {
  PmfSegment *segment = pmf_segment_new();
  // Values that differ from the defaults, so a copy that merely initialized a new record would not
  // compare equal.
  pmf_segment_set_newsegment_full(segment, FALSE, -2.0, 0.5, PMF_FORMAT_TIME, 10, 20, 30);
  pmf_segment_set_duration(segment, PMF_FORMAT_TIME, 99);

  GValue value = G_VALUE_INIT;
  g_value_init(&value, PMF_TYPE_SEGMENT);
  g_value_set_boxed(&value, segment);
  // The value holds its own copy and this makes another, so the duplicate has to outlive the unset
  // below and be freed separately.
  auto *copy = static_cast<PmfSegment *>(g_value_dup_boxed(&value));
  g_value_unset(&value);
  // If both pointers were the same record, the two frees in this test would release it twice.
  ASSERT_NE(copy, segment);
  EXPECT_EQ(memcmp(copy, segment, sizeof(PmfSegment)), 0);
  pmf_segment_free(copy);

  // Unlike the other setters, initialization ignores the current format and contents, so a used
  // time segment can be turned into a fresh one in bytes.
  pmf_segment_init(segment, PMF_FORMAT_BYTES);
  EXPECT_EQ(segment->format, PMF_FORMAT_BYTES);
  EXPECT_EQ(segment->rate, 1.0);
  EXPECT_EQ(segment->abs_rate, 1.0);
  EXPECT_EQ(segment->applied_rate, 1.0);
  EXPECT_EQ(segment->flags, PMF_SEEK_FLAG_NONE);
  EXPECT_EQ(segment->start, 0);
  EXPECT_EQ(segment->stop, kNone);
  EXPECT_EQ(segment->time, 0);
  EXPECT_EQ(segment->accum, 0);
  EXPECT_EQ(segment->last_stop, 0);
  EXPECT_EQ(segment->duration, kNone);
  pmf_segment_free(segment);
}

TEST(PmfSegment, SeekEnumsHaveTheirNicks) {
  // Nicks are looked up as strings at run time, so a renamed one would still compile and break
  // only callers that spell it out. The class reference keeps the returned table entries valid
  // until the matching unref.
  auto *flags = static_cast<GFlagsClass *>(g_type_class_ref(PMF_TYPE_SEEK_FLAGS));
  EXPECT_EQ(g_flags_get_value_by_nick(flags, "flush")->value, PMF_SEEK_FLAG_FLUSH);
  EXPECT_EQ(g_flags_get_value_by_nick(flags, "accurate")->value, PMF_SEEK_FLAG_ACCURATE);
  EXPECT_EQ(g_flags_get_value_by_nick(flags, "key-unit")->value, PMF_SEEK_FLAG_KEY_UNIT);
  EXPECT_EQ(g_flags_get_value_by_nick(flags, "segment")->value, PMF_SEEK_FLAG_SEGMENT);
  EXPECT_EQ(g_flags_get_value_by_nick(flags, "skip")->value, PMF_SEEK_FLAG_SKIP);
  g_type_class_unref(flags);

  auto *types = static_cast<GEnumClass *>(g_type_class_ref(PMF_TYPE_SEEK_TYPE));
  EXPECT_EQ(g_enum_get_value_by_nick(types, "none")->value, PMF_SEEK_TYPE_NONE);
  EXPECT_EQ(g_enum_get_value_by_nick(types, "cur")->value, PMF_SEEK_TYPE_CUR);
  EXPECT_EQ(g_enum_get_value_by_nick(types, "set")->value, PMF_SEEK_TYPE_SET);
  EXPECT_EQ(g_enum_get_value_by_nick(types, "end")->value, PMF_SEEK_TYPE_END);
  g_type_class_unref(types);
}

}  // namespace
