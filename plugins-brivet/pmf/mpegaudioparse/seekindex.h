// The index of exact frame positions that accurate seeks use.
#pragma once

#include <pmf/pmf.h>

#include <vector>

namespace pmf::mpegaudioparse {

// Minimum time between two index entries for a stream of |stop| bytes.
PmfClockTimeDiff index_interval(gint64 stop);

class SeekIndex {
 public:
  struct Entry {
    gint64 byte;             // upstream offset of the frame's first byte
    PmfClockTime timestamp;  // time of that frame
  };

  // Adds a frame when the index is empty, or when it lies beyond the newest entry both in
  // bytes and by at least |interval| in time.
  void add(gint64 byte, PmfClockTime timestamp, PmfClockTimeDiff interval);

  // The newest entry not later than |time|; nullptr when there is none.
  const Entry *entry_at_or_before(PmfClockTime time) const;

  // The byte offset of the entry just after the newest entry not later than |time|, or -1
  // when there is no such entry (|time| unset or at or after the newest entry).
  gint64 byte_after(PmfClockTime time) const;

  bool empty() const { return entries_.empty(); }
  void clear() { entries_.clear(); }

 private:
  std::vector<Entry> entries_;  // oldest first, offsets and times increasing
};

}  // namespace pmf::mpegaudioparse
