// The running time of a codec's output.
#include <pmf/base/pmfcodecclock.h>

namespace {

PmfClockTime units_to_time(const PmfCodecClock *clock, guint64 units) {
  // Multiplying before dividing keeps fractional rates exact: 30 units at 30000/1001 give 1.001 s.
  // Both callers make sure that rate_n is above 0.
  return pmf_util_uint64_scale(units, PMF_SECOND * guint64(clock->rate_d), guint64(clock->rate_n));
}

}  // namespace

void pmf_codec_clock_init(PmfCodecClock *clock) {
  *clock = PmfCodecClock{PMF_CLOCK_TIME_NONE, 0, 0, 1};
}

void pmf_codec_clock_reset(PmfCodecClock *clock) {
  clock->base = PMF_CLOCK_TIME_NONE;
  clock->units = 0;
}

void pmf_codec_clock_set_rate(PmfCodecClock *clock, gint rate_n, gint rate_d) {
  // An invalid half discards the whole rate: 25/0 is stored as 0/1, so testing rate_n alone is
  // enough.
  const bool known = rate_n > 0 && rate_d > 0;
  clock->rate_n = known ? rate_n : 0;
  clock->rate_d = known ? rate_d : 1;
}

void pmf_codec_clock_restart(PmfCodecClock *clock, PmfClockTime time) {
  clock->base = PMF_CLOCK_TIME_IS_VALID(time) ? time : 0;
  clock->units = 0;
}

void pmf_codec_clock_track(PmfCodecClock *clock, PmfBuffer *buffer) {
  // A first buffer without a time makes the base 0, which is valid, so later timestamps do not
  // replace it.
  if (!PMF_CLOCK_TIME_IS_VALID(clock->base))
    pmf_codec_clock_restart(clock, PMF_BUFFER_TIMESTAMP(buffer));
}

PmfClockTime pmf_codec_clock_time(const PmfCodecClock *clock) {
  if (clock->rate_n <= 0)
    return PMF_CLOCK_TIME_NONE;
  const PmfClockTime base = PMF_CLOCK_TIME_IS_VALID(clock->base) ? clock->base : 0;
  // Scaling the total count keeps the rounding of single durations from adding up.
  return base + units_to_time(clock, clock->units);
}

void pmf_codec_clock_stamp(PmfCodecClock *clock, PmfBuffer *buffer, guint64 units) {
  if (clock->rate_n > 0) {
    PMF_BUFFER_TIMESTAMP(buffer) = pmf_codec_clock_time(clock);
    PMF_BUFFER_DURATION(buffer) = units_to_time(clock, units);
  }
  // Units count even without a rate, so times are right once one is set.
  clock->units += units;
}
