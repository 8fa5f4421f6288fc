// The voice-activity detector: from a smoothed power and the zero-crossing balance of the last
// samples, whether recent 16-bit audio is voice or silence, holding a voice decision for a
// number of samples of silence (the hysteresis).
#pragma once

#include <glib.h>

namespace pmf::removesilence {

// Bookkeeping of the ring of recent samples; |size| is a power of two.
struct cqueue_t {
  gint16 *base;
  int tail;  // the oldest sample
  int head;  // where the next sample goes
  int size;
};

inline constexpr int kVadRingSize = 256;
// A power at or above this, with fewer sign changes than sign repeats, is voice.
inline constexpr guint64 kVadPowerThreshold = 4296;

struct VADFilter {
  gint16 vad_buffer[kVadRingSize];
  cqueue_t cqueue;
  int vad_state;        // 0 silence, 1 voice
  guint64 hysteresis;   // samples of silence needed to leave voice
  guint64 vad_samples;  // silence samples counted while in voice
  guint64 vad_power;    // smoothed power, fixed point
  gint64 vad_zcr;       // zero-crossing balance of the ring
};

// A new detector in silence with |hysteresis|; freed with vad_destroy.
VADFilter *vad_new(guint64 hysteresis);
// Empties the ring and returns to silence; power, counters and hysteresis stay.
void vad_reset(VADFilter *vad);
void vad_destroy(VADFilter *vad);
void vad_set_hysteresis(VADFilter *vad, guint64 hysteresis);
guint64 vad_get_hysteresis(VADFilter *vad);
// Feeds |len| samples; 1 when they count as voice, 0 as silence.
int vad_update(VADFilter *vad, const gint16 *samples, int len);

}  // namespace pmf::removesilence
