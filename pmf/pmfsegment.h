/* The playback window of a stream: which part of it plays, at which rate, and how its
 * positions map to stream time and to running time (the time that the clock synchronises). */
#pragma once

#include <glib-object.h>
#include <pmf/pmfformat.h>

G_BEGIN_DECLS

/* How a seek is carried out. */
typedef enum {
  PMF_SEEK_FLAG_NONE = 0,
  PMF_SEEK_FLAG_FLUSH = (1 << 0),    /* drop queued data at once */
  PMF_SEEK_FLAG_ACCURATE = (1 << 1), /* reach the exact position, however slowly */
  PMF_SEEK_FLAG_KEY_UNIT = (1 << 2), /* go to the nearest key unit */
  PMF_SEEK_FLAG_SEGMENT = (1 << 3),  /* post segment-done instead of ending the stream */
  PMF_SEEK_FLAG_SKIP = (1 << 4)      /* frames may be skipped at high rates */
} PmfSeekFlags;

/* What a seek's start or stop position is relative to. */
typedef enum {
  PMF_SEEK_TYPE_NONE = 0, /* keep the current value */
  PMF_SEEK_TYPE_CUR = 1,  /* relative to the current position */
  PMF_SEEK_TYPE_SET = 2,  /* absolute */
  PMF_SEEK_TYPE_END = 3   /* relative to the duration */
} PmfSeekType;

#define PMF_TYPE_SEEK_FLAGS (pmf_seek_flags_get_type())
GType pmf_seek_flags_get_type(void);
#define PMF_TYPE_SEEK_TYPE (pmf_seek_type_get_type())
GType pmf_seek_type_get_type(void);

/* Positions are counted in |format|; -1 stands for "unknown" in start, stop, time,
 * last_stop and duration. A segment is a plain record with no lock of its own: its owner
 * guards it (typically with the stream lock of the pad that receives its events). */
typedef struct {
  gdouble rate;     /* playback rate requested by the seek; never 0 */
  gdouble abs_rate; /* |rate| */
  PmfFormat format;
  PmfSeekFlags flags;   /* flags of the seek that configured the segment */
  gint64 start;         /* first position that plays */
  gint64 stop;          /* position after the last one that plays, or -1 */
  gint64 time;          /* stream time of start */
  gint64 accum;         /* running time played by the segments before this one */
  gint64 last_stop;     /* last position reached (the next expected one) */
  gint64 duration;      /* length of the whole stream, or -1 */
  gdouble applied_rate; /* rate already applied to the data upstream */
} PmfSegment;

#define PMF_TYPE_SEGMENT (pmf_segment_get_type())
GType pmf_segment_get_type(void);

/* A new segment in the undefined format; free it with pmf_segment_free. */
PmfSegment *pmf_segment_new(void);
/* A new copy of |segment| (transfer full). */
PmfSegment *pmf_segment_copy(const PmfSegment *segment);
void pmf_segment_free(PmfSegment *segment);

/* Resets |segment| to rate 1, start 0, stop and duration unknown, time, accum and last_stop
 * 0, in |format| (PMF_FORMAT_UNDEFINED lets the first use pick the format). */
void pmf_segment_init(PmfSegment *segment, PmfFormat format);

/* Sets the duration / last stop. |format| must be the segment's (an undefined segment takes
 * it on). */
void pmf_segment_set_duration(PmfSegment *segment, PmfFormat format, gint64 duration);
void pmf_segment_set_last_stop(PmfSegment *segment, PmfFormat format, gint64 position);

/* Applies a seek: start and stop are taken as |start_type| and |stop_type| say (CUR counts
 * the start from last_stop and the stop from the current stop, END both from the duration;
 * counted from an unknown value, an end stays as it was). The start is clamped at 0 and the
 * stop to [0, duration]; a stop before the start is refused with a critical. time becomes
 * the new start. last_stop moves to the position where playback
 * resumes: the start for a positive rate, the stop (or the duration, or 0) for a negative
 * one, when that end was updated. |update| (may be NULL) tells whether last_stop changed. */
void pmf_segment_set_seek(PmfSegment *segment, gdouble rate, PmfFormat format, PmfSeekFlags flags,
                          PmfSeekType start_type, gint64 start, PmfSeekType stop_type, gint64 stop,
                          gboolean *update);

/* Takes on a new-segment event with an applied rate of 1. */
void pmf_segment_set_newsegment(PmfSegment *segment, gboolean update, gdouble rate,
                                PmfFormat format, gint64 start, gint64 stop, gint64 time);

/* Takes on a new-segment event. Running time continues across segments: a new segment adds
 * the running time played in the previous one to accum (its whole length, or up to last_stop
 * when its stop is unknown); an update adds only the part that the update cuts off (from the
 * old start to the new start, or from the new stop to the old stop for negative rates) and
 * keeps last_stop inside the updated window. A stop before the start, or a segment in
 * another format, is refused with a critical; the exception is a segment in another format
 * starting at 0, which is taken in the segment's own format with start 0 and the stop and
 * time unknown unless they are 0. */
void pmf_segment_set_newsegment_full(PmfSegment *segment, gboolean update, gdouble rate,
                                     gdouble applied_rate, PmfFormat format, gint64 start,
                                     gint64 stop, gint64 time);

/* Clips the interval [start, stop] (either may be -1) to the segment. Returns FALSE when it
 * lies wholly outside; else stores the clipped ends in |clip_start| and |clip_stop| (each
 * may be NULL; an unknown stop becomes the segment's stop). */
gboolean pmf_segment_clip(PmfSegment *segment, PmfFormat format, gint64 start, gint64 stop,
                          gint64 *clip_start, gint64 *clip_stop);

/* The stream time of |position|, scaled by the applied rate; -1 when the position is -1,
 * outside the segment, or the segment's time is unknown. */
gint64 pmf_segment_to_stream_time(PmfSegment *segment, PmfFormat format, gint64 position);

/* The running time of |position|: accum plus the distance from start (from stop for
 * negative rates) divided by the rate; -1 when the position is -1 or outside the segment. */
gint64 pmf_segment_to_running_time(PmfSegment *segment, PmfFormat format, gint64 position);

/* The position whose running time is |running_time| (the inverse of
 * pmf_segment_to_running_time), or -1 when no position of the segment has it. */
gint64 pmf_segment_to_position(PmfSegment *segment, PmfFormat format, gint64 running_time);

/* Moves the segment so that the next position to play has |running_time|: start (stop for
 * negative rates) becomes that position, accum the running time, and time follows start so
 * stream times are unchanged. Returns FALSE, leaving the segment as it was, when no
 * position of the segment has that running time. */
gboolean pmf_segment_set_running_time(PmfSegment *segment, PmfFormat format, gint64 running_time);

G_END_DECLS
