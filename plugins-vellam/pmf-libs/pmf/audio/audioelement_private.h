// What the audio sink and source base classes share: their ring buffer's life, the format
// from caps, the device time of their clocks, caps fixation and common properties.
#pragma once

#include <pmf/audio/pmfaudioclock.h>
#include <pmf/audio/pmfringbuffer.h>

#include <pmf/cxx/lock.h>
#include <pmf/cxx/ref.h>

namespace pmf::detail {

inline constexpr gint64 kDefaultBufferTime = 200000;  // µs
inline constexpr gint64 kDefaultLatencyTime = 10000;  // µs

// The property ids the audio sink and source share, first in both.
enum AudioPropertyId : guint {
  kPropBufferTime = 1,
  kPropLatencyTime,
  kPropProvideClock,
  kPropSlaveMethod,
  kPropFirstOwn  // the first id of the class's own properties
};

// What the shared helpers need of an audio sink or source: the element, where it keeps its
// ring buffer and settings (under its object lock), and its clock.
struct AudioElement {
  PmfElement *element;
  PmfRingBuffer **ringbuffer;
  guint64 *buffer_time;
  guint64 *latency_time;
  gboolean *provide_clock;
  PmfClock *clock;
  bool playback;
  PmfPad *pad;  // the pad whose caps give the format
  // Makes the ring buffer (pmf_base_audio_*_create_ringbuffer); transfer none.
  PmfRingBuffer *(*create)(PmfElement *element);
};

// A state change, before the parent class: opens the device (NULL to READY), readies the
// ring buffer and offers the clock (READY to PAUSED), stops the device (PLAYING to PAUSED),
// flushes and withdraws the clock (PAUSED to READY). FALSE when the device does not open.
bool audio_change_state_before(const AudioElement &e, PmfStateChange transition);
// After the parent class: gives the format up, the pad's caps with it (PAUSED to READY), and
// the ring buffer (READY to NULL).
void audio_change_state_after(const AudioElement &e, PmfStateChange transition);

// The clock to offer the pipeline (transfer full), once a format is acquired.
PmfClock *audio_provide_clock(const AudioElement &e);
// Slaves the element's clock to the pipeline's |clock| when it follows it by resampling.
void audio_follow_clock(const AudioElement &e, PmfClock *clock, bool resample);
// When the pipeline runs on another clock: lines the element's clock up with it, as the
// device starts (the time it has now is the pipeline clock's now), for slaving to refine.
void audio_line_up_clock(const AudioElement &e);

// The shared properties; FALSE for other ids.
bool audio_set_property(const AudioElement &e, guint prop_id, const GValue *value);
bool audio_get_property(const AudioElement &e, guint prop_id, GValue *value);
// Installs "buffer-time", "latency-time", "provide-clock" and "slave-method" (of |slave_type|,
// default |slave_default|).
void audio_install_properties(GObjectClass *klass, GType slave_type, gint slave_default);

// Reads (get) or writes (set) |*field| under |owner|'s object lock.
template <typename T>
T locked_get(gpointer owner, const T *field) {
  MutexGuard guard(pmf::object_lock(owner));
  return *field;
}
template <typename T>
void locked_set(gpointer owner, T *field, T value) {
  MutexGuard guard(pmf::object_lock(owner));
  *field = value;
}

// A new reference to the ring buffer in |*slot|, read under |owner|'s object lock.
ObjectRef<PmfRingBuffer> audio_ring_buffer(gpointer owner, PmfRingBuffer *const *slot);

// Makes |rb| (transfer full, from a create_ringbuffer slot; may be NULL) |owner|'s ring
// buffer in |*slot|, the owner as its parent, in place of the one there. Returns it
// (transfer none), or NULL.
PmfRingBuffer *audio_adopt_ring_buffer(gpointer owner, PmfRingBuffer **slot, PmfRingBuffer *rb);

// Takes the ring buffer out of |*slot| on READY to NULL: released, device closed, unparented.
void audio_drop_ring_buffer(gpointer owner, PmfRingBuffer **slot);

// Acquires the format of |caps| in |rb| with the wanted times, after giving up the one
// before; |clock| goes on from its time while the device counts from 0 again. Posts a stream
// error on |element| for caps that are not raw audio. FALSE when the format cannot be had.
bool audio_acquire_caps(PmfElement *element, PmfRingBuffer *rb, PmfCaps *caps, guint64 buffer_time,
                        guint64 latency_time, PmfClock *clock);

// The time of the samples |rb| has done: played (|playback|, less what the device still
// holds) or recorded (plus what the device holds). NONE without a format.
PmfClockTime audio_device_time(PmfRingBuffer *rb, bool playback);

// Raw audio with nothing chosen: 44100 Hz stereo, 16-bit signed in the host's byte order.
void audio_fixate_caps(PmfCaps *caps);

}  // namespace pmf::detail
