/* The running time of a codec's output: a base time, taken from the input, plus the units
 * (samples per channel of audio, pictures of video) finished since, at the stream's rate.
 * Encoders and decoders stamp each output buffer with it when the input does not say.
 *
 * Threads: a clock belongs to the streaming thread of its codec. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

typedef struct {
  PmfClockTime base; /* time of the first unit since the last restart; NONE: not known yet */
  guint64 units;     /* units finished since |base| */
  gint rate_n;       /* |rate_n| / |rate_d| units a second; 0: not known yet */
  gint rate_d;
} PmfCodecClock;

/* A clock without base, units or rate. */
void pmf_codec_clock_init(PmfCodecClock *clock);

/* Forgets the base and the units counted (a flush, a discontinuity); keeps the rate. */
void pmf_codec_clock_reset(PmfCodecClock *clock);

/* |rate_n| / |rate_d| units a second (a rate of 0 or less, or a denominator of 0 or less: not
 * known). */
void pmf_codec_clock_set_rate(PmfCodecClock *clock, gint rate_n, gint rate_d);

/* Starts counting again from |time| (NONE: from 0). */
void pmf_codec_clock_restart(PmfCodecClock *clock, PmfClockTime time);

/* Takes the base from |buffer|'s time (0 when it has none) if there is no base yet. */
void pmf_codec_clock_track(PmfCodecClock *clock, PmfBuffer *buffer);

/* The time of the next unit: base (0 when not known) plus the units counted, NONE while the
 * rate is not known. */
PmfClockTime pmf_codec_clock_time(const PmfCodecClock *clock);

/* Stamps |buffer| with the time of the next unit and the duration of |units| units (nothing
 * while the rate is not known), then counts them. */
void pmf_codec_clock_stamp(PmfCodecClock *clock, PmfBuffer *buffer, guint64 units);

G_END_DECLS
