// Clocks for tests: system clocks whose internal time the test controls.
#pragma once

#include <pmf/pmf.h>

namespace pmf::test {

// A system clock whose internal time is whatever the test last set (0 at first). Waits on it
// end once the set time reaches theirs. Transfer full; the clock may be slaved.
PmfClock *manual_clock_new();
// Sets the internal time and wakes waits on the clock so that they look at it again.
void manual_clock_set_time(PmfClock *clock, PmfClockTime time);

// A system clock whose internal time starts at |start| now and runs at |num|/|denom| of the
// system's monotonic clock. Transfer full.
PmfClock *scaled_clock_new(PmfClockTime start, guint64 num, guint64 denom);

}  // namespace pmf::test
