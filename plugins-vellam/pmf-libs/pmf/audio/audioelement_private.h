// What the audio sink and source base classes share: their ring buffer's life, the format
// from caps, the device time of their clocks, caps fixation and common properties.
#pragma once

#include "pmf/audio/pmfaudioclock.h"
#include "pmf/audio/pmfringbuffer.h"

#include <pmf/cxx/ref.h>

namespace pmf::detail {

inline constexpr gint64 kDefaultBufferTime = 200000;  // µs
inline constexpr gint64 kDefaultLatencyTime = 10000;  // µs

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
bool audio_acquire_caps(PmfElement *element, PmfRingBuffer *rb, PmfCaps *caps,
                        guint64 buffer_time, guint64 latency_time, PmfClock *clock);

// The time of the samples |rb| has done: played (|playback|, less what the device still
// holds) or recorded (plus what the device holds). NONE without a format.
PmfClockTime audio_device_time(PmfRingBuffer *rb, bool playback);

// Raw audio with nothing chosen: 44100 Hz stereo, 16-bit signed in the host's byte order.
void audio_fixate_caps(PmfCaps *caps);

// Installs "buffer-time" and "latency-time" as properties |buffer_id| and |latency_id|.
void audio_install_time_properties(GObjectClass *klass, guint buffer_id, guint latency_id);

}  // namespace pmf::detail
