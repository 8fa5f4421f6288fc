/*
 * Checks the index that maps stream times to byte offsets for seeking. An interval derived from
 * the stream size thins the entries as they are added; lookups then give the entry at or before a
 * time and the first byte offset after it.
 */
#include "plugins-brivet/pmf/mpegaudioparse/seekindex.h"

#include <gtest/gtest.h>

namespace pmf::mpegaudioparse {
namespace {

TEST(SeekIndex, IntervalGrowsWithTheStreamSize) {
  EXPECT_EQ(index_interval(5 * 1024 * 1024), 100 * PMF_MSECOND);
  EXPECT_EQ(index_interval(50 * 1024 * 1024), 500 * PMF_MSECOND);
  EXPECT_EQ(index_interval(100 * 1024 * 1024 - 1), 500 * PMF_MSECOND);
  EXPECT_EQ(index_interval(100 * 1024 * 1024), PMF_SECOND);
}

TEST(SeekIndex, KeepsEntriesOneIntervalApartWithGrowingOffsets) {
  SeekIndex index;
  const PmfClockTimeDiff interval = 100 * PMF_MSECOND;
  index.add(0, 0, interval);
  index.add(400, 26 * PMF_MSECOND, interval);    // too soon
  index.add(4000, 100 * PMF_MSECOND, interval);  // kept
  // A refused entry must not become the new reference. Had 300 ms been recorded here, the valid
  // entry at 200 ms below would be refused too.
  index.add(3000, 300 * PMF_MSECOND, interval);  // offset goes back
  index.add(8000, 199 * PMF_MSECOND, interval);  // too soon after the last kept entry
  index.add(8400, 200 * PMF_MSECOND, interval);  // kept

  struct Case {
    PmfClockTime time;
    gint64 start_byte;  // -1: no entry at or before
    gint64 stop_byte;
  };
  const Case cases[] = {
      {0, 0, 4000},
      {150 * PMF_MSECOND, 4000, 8400},
      {200 * PMF_MSECOND, 8400, -1},
      {5 * PMF_SECOND, 8400, -1},
  };
  for (const Case &c : cases) {
    const SeekIndex::Entry *entry = index.entry_at_or_before(c.time);
    ASSERT_NE(entry, nullptr) << c.time;
    EXPECT_EQ(entry->byte, c.start_byte) << c.time;
    EXPECT_EQ(index.byte_after(c.time), c.stop_byte) << c.time;
  }
  // An unset time has no later entry, so it gives -1 like a time past the end.
  EXPECT_EQ(index.byte_after(PMF_CLOCK_TIME_NONE), -1);
}

TEST(SeekIndex, EmptyOrLaterEntriesGiveNoStart) {
  SeekIndex index;
  EXPECT_EQ(index.entry_at_or_before(PMF_SECOND), nullptr);
  EXPECT_EQ(index.byte_after(PMF_SECOND), -1);
  // Interval 0 puts no spacing demand on this entry.
  index.add(1000, PMF_SECOND, 0);
  EXPECT_EQ(index.entry_at_or_before(PMF_SECOND - 1), nullptr);
}

}  // namespace
}  // namespace pmf::mpegaudioparse
