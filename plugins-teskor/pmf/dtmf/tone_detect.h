// The DTMF tone detector: Goertzel filters over fixed blocks of 8000 Hz 16-bit audio at the
// eight DTMF frequencies and their second harmonics. A block hits a key when one row and one
// column tone stand out (energy, twist, neighbours, harmonics, share of the block's energy);
// a key is confirmed after three blocks hitting it in a row and is not confirmed again until
// two blocks hit nothing. Confirmed keys wait in the state until collected.
#pragma once

#include <glib.h>

namespace pmf::dtmf {

// Samples per block: 12.75 ms at 8000 Hz.
inline constexpr int kDtmfBlockSize = 102;
// Keys that can wait to be collected; later ones are counted lost.
inline constexpr int kMaxDtmfDigits = 128;

struct goertzel_state_t {
  float v2;
  float v3;
  float fac;
};

struct dtmf_detect_state_t {
  // Key hit by the last four blocks (0 for none), newest first, and the confirmed key held.
  int hit1, hit2, hit3, hit4, mhit;
  goertzel_state_t row_out[4];
  goertzel_state_t col_out[4];
  goertzel_state_t row_out2nd[4];
  goertzel_state_t col_out2nd[4];
  goertzel_state_t fax_tone;
  goertzel_state_t fax_tone2nd;
  float energy;        // of the current block
  int current_sample;  // samples in the current block
  char digits[kMaxDtmfDigits + 1];
  int current_digits;
  int detected_digits;
  int lost_digits;
  int digit_hits[16];
  int fax_hits;
};

// No partial block, no pending keys, counters cleared.
void zap_dtmf_detect_init(dtmf_detect_state_t *s);
// Consumes |samples| samples of 8000 Hz audio; confirmed keys are appended to the pending ones.
// |isradio| other than 0 is not supported and treated as 0. Returns the number pending.
int zap_dtmf_detect(dtmf_detect_state_t *s, const gint16 *amp, int samples, int isradio);
// Moves up to |max| pending keys into |buf| ("0"-"9", "*", "#", "A"-"D"), without a
// terminator, and returns how many.
int zap_dtmf_get(dtmf_detect_state_t *s, char *buf, int max);

}  // namespace pmf::dtmf
