// The DTMF tone detector.
#include "plugins-teskor/pmf/dtmf/tone_detect.h"

#include <cmath>
#include <cstring>

namespace pmf::dtmf {
namespace {

constexpr float kSampleRate = 8000.0f;
constexpr float kRowFrequencies[4] = {697.0f, 770.0f, 852.0f, 941.0f};
constexpr float kColFrequencies[4] = {1209.0f, 1336.0f, 1477.0f, 1633.0f};
constexpr float kFaxFrequency = 1100.0f;
constexpr char kKeys[] = "123A456B789C*0#D";

// Least Goertzel energy of a tone: a tone of amplitude 175 (about -45 dBFS) over one block.
constexpr float kThreshold = 8.0e7f;
// How much stronger a column tone may be than the row tone (8 dB), and the reverse (4 dB).
constexpr float kNormalTwist = 6.3f;
constexpr float kReverseTwist = 2.5f;
// How far the strongest row and column must stand above their neighbours (8 dB).
constexpr float kRelativePeak = 6.3f;
// How far a fundamental must stand above its second harmonic: voice has strong harmonics.
constexpr float kSecondHarmonicRow = 1.7f;
constexpr float kSecondHarmonicCol = 63.1f;
// The two tones' share of the block's energy: 51 for a clean pair, far less for noise.
constexpr float kToTotalEnergy = 42.0f;
// The fax calling tone's share of the block's energy.
constexpr float kFaxToTotalEnergy = 21.0f;

void goertzel_init(goertzel_state_t *g, float frequency) {
  g->v2 = g->v3 = 0.0f;
  g->fac = 2.0f * std::cos(2.0f * static_cast<float>(G_PI) * frequency / kSampleRate);
}

void goertzel_update(goertzel_state_t *g, float sample) {
  const float v1 = g->v2;
  g->v2 = g->v3;
  g->v3 = g->fac * g->v2 - v1 + sample;
}

float goertzel_result(const goertzel_state_t *g) {
  return g->v3 * g->v3 + g->v2 * g->v2 - g->v2 * g->v3 * g->fac;
}

// The index of the largest of four energies.
int strongest(const float energies[4]) {
  int best = 0;
  for (int i = 1; i < 4; ++i)
    if (energies[i] > energies[best])
      best = i;
  return best;
}

bool stands_out(const float energies[4], int best) {
  for (int i = 0; i < 4; ++i)
    if (i != best && energies[i] * kRelativePeak > energies[best])
      return false;
  return true;
}

// The key the finished block hits (its character), or 0.
char block_hit(dtmf_detect_state_t *s) {
  float row[4], col[4];
  for (int i = 0; i < 4; ++i) {
    row[i] = goertzel_result(&s->row_out[i]);
    col[i] = goertzel_result(&s->col_out[i]);
  }
  const int best_row = strongest(row);
  const int best_col = strongest(col);
  if (row[best_row] < kThreshold || col[best_col] < kThreshold)
    return 0;
  if (col[best_col] >= row[best_row] * kNormalTwist ||
      row[best_row] >= col[best_col] * kReverseTwist)
    return 0;
  if (!stands_out(row, best_row) || !stands_out(col, best_col))
    return 0;
  if (row[best_row] + col[best_col] <= kToTotalEnergy * s->energy)
    return 0;
  if (goertzel_result(&s->row_out2nd[best_row]) * kSecondHarmonicRow >= row[best_row] ||
      goertzel_result(&s->col_out2nd[best_col]) * kSecondHarmonicCol >= col[best_col])
    return 0;
  return kKeys[best_row * 4 + best_col];
}

bool fax_hit(const dtmf_detect_state_t *s) {
  const float fax = goertzel_result(&s->fax_tone);
  return fax >= kThreshold && fax > kFaxToTotalEnergy * s->energy &&
         goertzel_result(&s->fax_tone2nd) * kSecondHarmonicRow < fax;
}

void queue_digit(dtmf_detect_state_t *s, char key) {
  s->detected_digits++;
  s->digit_hits[std::strchr(kKeys, key) - kKeys]++;
  if (s->current_digits < kMaxDtmfDigits) {
    s->digits[s->current_digits++] = key;
    s->digits[s->current_digits] = '\0';
  } else {
    s->lost_digits++;
  }
}

// Confirms a key after three blocks in a row hit it; releases it after two blocks of none.
void confirm(dtmf_detect_state_t *s, int hit) {
  s->hit4 = s->hit3;
  s->hit3 = s->hit2;
  s->hit2 = s->hit1;
  s->hit1 = hit;
  if (hit && hit == s->hit2 && hit == s->hit3 && hit != s->mhit) {
    s->mhit = hit;
    queue_digit(s, static_cast<char>(hit));
  } else if (!hit && !s->hit2) {
    s->mhit = 0;
  }
}

void restart_block(dtmf_detect_state_t *s) {
  for (int i = 0; i < 4; ++i) {
    s->row_out[i].v2 = s->row_out[i].v3 = 0.0f;
    s->col_out[i].v2 = s->col_out[i].v3 = 0.0f;
    s->row_out2nd[i].v2 = s->row_out2nd[i].v3 = 0.0f;
    s->col_out2nd[i].v2 = s->col_out2nd[i].v3 = 0.0f;
  }
  s->fax_tone.v2 = s->fax_tone.v3 = 0.0f;
  s->fax_tone2nd.v2 = s->fax_tone2nd.v3 = 0.0f;
  s->energy = 0.0f;
  s->current_sample = 0;
}

}  // namespace

void zap_dtmf_detect_init(dtmf_detect_state_t *s) {
  std::memset(s, 0, sizeof *s);
  for (int i = 0; i < 4; ++i) {
    goertzel_init(&s->row_out[i], kRowFrequencies[i]);
    goertzel_init(&s->col_out[i], kColFrequencies[i]);
    goertzel_init(&s->row_out2nd[i], 2.0f * kRowFrequencies[i]);
    goertzel_init(&s->col_out2nd[i], 2.0f * kColFrequencies[i]);
  }
  goertzel_init(&s->fax_tone, kFaxFrequency);
  goertzel_init(&s->fax_tone2nd, 2.0f * kFaxFrequency);
}

int zap_dtmf_detect(dtmf_detect_state_t *s, const gint16 *amp, int samples, int) {
  for (int at = 0; at < samples; ++at) {
    const float sample = amp[at];
    s->energy += sample * sample;
    for (int i = 0; i < 4; ++i) {
      goertzel_update(&s->row_out[i], sample);
      goertzel_update(&s->col_out[i], sample);
      goertzel_update(&s->row_out2nd[i], sample);
      goertzel_update(&s->col_out2nd[i], sample);
    }
    goertzel_update(&s->fax_tone, sample);
    goertzel_update(&s->fax_tone2nd, sample);
    if (++s->current_sample < kDtmfBlockSize)
      continue;
    const char hit = block_hit(s);
    if (!hit && fax_hit(s))
      s->fax_hits++;
    confirm(s, hit);
    restart_block(s);
  }
  return s->current_digits;
}

int zap_dtmf_get(dtmf_detect_state_t *s, char *buf, int max) {
  if (max <= 0)
    return 0;
  const int count = s->current_digits < max ? s->current_digits : max;
  std::memcpy(buf, s->digits, static_cast<std::size_t>(count));
  std::memmove(s->digits, s->digits + count, static_cast<std::size_t>(s->current_digits - count));
  s->current_digits -= count;
  s->digits[s->current_digits] = '\0';
  return count;
}

}  // namespace pmf::dtmf
