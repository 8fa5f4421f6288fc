/*
 * Keeps a sparse list of frame positions ordered in both bytes and time. add() turns away whatever
 * would break that order, and both lookups depend on it for their binary searches.
 */
#include "plugins-brivet/pmf/mpegaudioparse/seekindex.h"

#include <algorithm>

namespace pmf::mpegaudioparse {
namespace {

constexpr gint64 kSmallStream = 10 * 1024 * 1024;
constexpr gint64 kLargeStream = 100 * 1024 * 1024;

}  // namespace

PmfClockTimeDiff index_interval(gint64 stop) {
  // A negative stop also lands here. 10 MiB exactly gets 500 ms, and 100 MiB exactly gets one
  // second.
  if (stop < kSmallStream)
    return 100 * PMF_MSECOND;
  if (stop >= kLargeStream)
    return PMF_SECOND;
  return 500 * PMF_MSECOND;
}

void SeekIndex::add(gint64 byte, PmfClockTime timestamp, PmfClockTimeDiff interval) {
  if (!entries_.empty()) {
    const Entry &newest = entries_.back();
    // The order test must come before the subtraction, which is unsigned and would wrap to a huge
    // gap for an earlier timestamp.
    if (byte <= newest.byte || timestamp < newest.timestamp ||
        timestamp - newest.timestamp < guint64(interval))
      return;
  }
  entries_.push_back({byte, timestamp});
}

const SeekIndex::Entry *SeekIndex::entry_at_or_before(PmfClockTime time) const {
  auto after = std::upper_bound(entries_.begin(), entries_.end(), time,
                                [](PmfClockTime t, const Entry &e) { return t < e.timestamp; });
  return after == entries_.begin() ? nullptr : &*(after - 1);
}

gint64 SeekIndex::byte_after(PmfClockTime time) const {
  if (time == PMF_CLOCK_TIME_NONE)
    return -1;
  auto after = std::upper_bound(entries_.begin(), entries_.end(), time,
                                [](PmfClockTime t, const Entry &e) { return t < e.timestamp; });
  // A time before the first entry gives -1 too.
  if (after == entries_.begin() || after == entries_.end())
    return -1;
  return after->byte;
}

}  // namespace pmf::mpegaudioparse
