// PmfMPEGClock: a system clock whose internal time is asked of a callback.
#include "plugins-brivet/pmf/mpegstream/pmfmpegclock.h"

G_DEFINE_TYPE(PmfMPEGClock, pmf_mpeg_clock, PMF_TYPE_SYSTEM_CLOCK)

namespace {

PmfClockTime get_internal_time(PmfClock *clock) noexcept {
  PmfMPEGClock *self = PMF_MPEG_CLOCK(clock);
  // func is null in an instance made straight from g_object_new, since only pmf_mpeg_clock_new
  // sets it.
  return self->func != nullptr ? self->func(clock, self->user_data) : PMF_CLOCK_TIME_NONE;
}

}  // namespace

static void pmf_mpeg_clock_class_init(PmfMPEGClockClass *klass) {
  PMF_CLOCK_CLASS(klass)->get_internal_time = get_internal_time;
}

static void pmf_mpeg_clock_init(PmfMPEGClock *) {}

PmfClock *pmf_mpeg_clock_new(const gchar *, PmfMPEGClockGetTimeFunc func, gpointer user_data) {
  auto *clock = PMF_MPEG_CLOCK(g_object_new(PMF_TYPE_MPEG_CLOCK, "name", "PmfMPEGClock", nullptr));
  // Both are stored as given and nothing here releases user_data, so the caller must keep it valid
  // for as long as the clock can be read.
  clock->func = func;
  clock->user_data = user_data;
  return PMF_CLOCK(clock);
}
