// PmfAudioClock: a system clock whose internal time comes from its owner's function.

#include <pmf/audio/pmfaudioclock.h>

#include <pmf/cxx/lock.h>

#include <new>

PMF_DEBUG_CATEGORY_STATIC(audio_clock_debug);
#define PMF_CAT_DEFAULT audio_clock_debug

// Lives in the instance's private memory but has a C++ mutex, so the init function constructs it
// in place and finalize destroys it by hand.
struct _PmfAudioClockPrivate {
  // Guards every field below.
  pmf::Mutex lock;
  // NULL until the constructor function sets it and again after invalidation; the clock then
  // stands still at last_time.
  PmfAudioClockGetTimeFunc func PMF_GUARDED_BY(lock);
  gpointer user_data PMF_GUARDED_BY(lock);
  // Added to the device's time to give the clock's time; negative when the device is ahead.
  PmfClockTimeDiff time_offset PMF_GUARDED_BY(lock);
  // The highest time given out so far; it never goes down.
  PmfClockTime last_time PMF_GUARDED_BY(lock);
};

G_DEFINE_TYPE_WITH_CODE(PmfAudioClock, pmf_audio_clock, PMF_TYPE_SYSTEM_CLOCK,
                        G_ADD_PRIVATE(PmfAudioClock);
                        PMF_DEBUG_CATEGORY_INIT(audio_clock_debug, "audioclock", 0,
                                                "clock of audio devices"))

namespace {

using pmf::MutexGuard;

// Signed arithmetic lets a negative offset work; a sum below zero becomes 0 instead of wrapping to
// a huge time.
PmfClockTime apply_offset(PmfClockTime time, PmfClockTimeDiff offset) {
  const PmfClockTimeDiff adjusted = static_cast<PmfClockTimeDiff>(time) + offset;
  return adjusted < 0 ? 0 : static_cast<PmfClockTime>(adjusted);
}

// The owner's function runs with the lock held, so it must not call back into functions of this
// clock that take the lock.
PmfClockTime internal_time(PmfClock *clock) noexcept {
  PmfAudioClockPrivate *priv = PMF_AUDIO_CLOCK_CAST(clock)->priv;
  MutexGuard guard(&priv->lock);
  if (priv->func == nullptr)
    return priv->last_time;
  const PmfClockTime device = priv->func(clock, priv->user_data);
  if (!PMF_CLOCK_TIME_IS_VALID(device))
    return priv->last_time;
  const PmfClockTime time = apply_offset(device, priv->time_offset);
  // A device time that falls back, as after a restart without a reset, repeats the last time until
  // the device has caught up.
  if (time > priv->last_time)
    priv->last_time = time;
  return priv->last_time;
}

// Only the destructor is run, since GObject frees the memory itself; it must precede the parent's
// finalize, after which the instance may not be touched.
void audio_clock_finalize(GObject *object) {
  PMF_AUDIO_CLOCK_CAST(object)->priv->~PmfAudioClockPrivate();
  G_OBJECT_CLASS(pmf_audio_clock_parent_class)->finalize(object);
}

}  // namespace

static void pmf_audio_clock_class_init(PmfAudioClockClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = audio_clock_finalize;
  PMF_CLOCK_CLASS(klass)->get_internal_time = internal_time;
}

static void pmf_audio_clock_init(PmfAudioClock *clock) {
  // The empty parentheses zero the plain fields, so the clock starts at 0 with no function.
  clock->priv = new (pmf_audio_clock_get_instance_private(clock)) PmfAudioClockPrivate();
  PMF_OBJECT_FLAG_SET(clock, PMF_CLOCK_FLAG_CAN_SET_MASTER);
}

PmfClock *pmf_audio_clock_new(const gchar *name, PmfAudioClockGetTimeFunc func,
                              gpointer user_data) {
  g_return_val_if_fail(func != nullptr, nullptr);
  auto *clock =
      static_cast<PmfAudioClock *>(g_object_new(PMF_TYPE_AUDIO_CLOCK, "name", name, nullptr));
  pmf_object_ref_sink(clock);
  {
    MutexGuard guard(&clock->priv->lock);
    clock->priv->func = func;
    clock->priv->user_data = user_data;
  }
  return PMF_CLOCK_CAST(clock);
}

// Chooses the offset so that device time |time| maps to the last time given out. With last_time at
// 5 s and a device restarting at 0, the offset is 5 s, and the device's 1 s then reads as 6 s.
void pmf_audio_clock_reset(PmfAudioClock *clock, PmfClockTime time) {
  g_return_if_fail(PMF_IS_AUDIO_CLOCK(clock));
  g_return_if_fail(PMF_CLOCK_TIME_IS_VALID(time));
  PmfAudioClockPrivate *priv = clock->priv;
  MutexGuard guard(&priv->lock);
  priv->time_offset =
      static_cast<PmfClockTimeDiff>(priv->last_time) - static_cast<PmfClockTimeDiff>(time);
  PMF_DEBUG_OBJECT(clock, "device restarts at %" PMF_TIME_FORMAT ", offset now %" G_GINT64_FORMAT,
                   PMF_TIME_ARGS(time), priv->time_offset);
}

PmfClockTime pmf_audio_clock_get_time(PmfClock *clock) {
  g_return_val_if_fail(PMF_IS_AUDIO_CLOCK(clock), PMF_CLOCK_TIME_NONE);
  return internal_time(clock);
}

// Only applies the offset: unlike a reading of the clock, the result may lie before last_time and
// does not advance it.
PmfClockTime pmf_audio_clock_adjust(PmfClock *clock, PmfClockTime time) {
  g_return_val_if_fail(PMF_IS_AUDIO_CLOCK(clock), PMF_CLOCK_TIME_NONE);
  // NONE is passed through, as adding an offset would turn it into an ordinary-looking time.
  if (!PMF_CLOCK_TIME_IS_VALID(time))
    return time;
  PmfAudioClockPrivate *priv = PMF_AUDIO_CLOCK_CAST(clock)->priv;
  MutexGuard guard(&priv->lock);
  return apply_offset(time, priv->time_offset);
}

// Taking the lock waits for a call of the owner's function in progress, and none starts
// afterwards, so the owner can then let go of its user data while others still hold the clock.
void pmf_audio_clock_invalidate(PmfClock *clock) {
  g_return_if_fail(PMF_IS_AUDIO_CLOCK(clock));
  PmfAudioClockPrivate *priv = PMF_AUDIO_CLOCK_CAST(clock)->priv;
  MutexGuard guard(&priv->lock);
  priv->func = nullptr;
  priv->user_data = nullptr;
}
