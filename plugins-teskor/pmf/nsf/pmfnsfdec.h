/* "nsfdec": gathers a whole NSF file (NES sound format) from its sink pad, loads it with the
 * NSF player at the end of stream, negotiates the raw integer output, and from then on pushes
 * one buffer per playback frame of the tune from its source pad's task. Playback never ends
 * by itself and cannot be sought.
 *
 * The chain and the start of play run in the upstream streaming thread, the play loop in the
 * source pad's task; properties and queries come from the application thread. The player's
 * emulators are process-wide: every call into the player is made under one process-wide lock,
 * so that several elements play at once. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

#define PMF_TYPE_NSFDEC (pmf_nsfdec_get_type())
#define PMF_NSFDEC(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_NSFDEC, PmfNsfDec))
#define PMF_IS_NSFDEC(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_NSFDEC))
#define PMF_TYPE_NSF_FILTER (pmf_nsf_filter_get_type())

typedef struct _PmfNsfDec PmfNsfDec;
typedef struct _PmfNsfDecClass PmfNsfDecClass;

typedef enum {
  PMF_NSF_FILTER_NONE = 0,
  PMF_NSF_FILTER_LOWPASS = 1,
  PMF_NSF_FILTER_WEIGHTED = 2,
} PmfNsfFilter;

struct _PmfNsfDec {
  PmfElement element;

  /*< private >*/
  PmfPad *sinkpad;
  PmfPad *srcpad;

  /* The input gathered so far, grown in place (appending buffer after buffer by joining would
   * copy the whole file again at every buffer): the streaming thread, and state changes with
   * the pads inactive. */
  GByteArray *tune_buffer;
  gboolean refused; /* the input went past any tune's size: nothing plays (streaming thread) */
  /* Under the object lock: written by the start of play and the play loop, read by queries. */
  guint64 total_bytes;
  gint tune_number; /* under the object lock */
  gint filter;      /* under the object lock */
  gpointer nsf;     /* the loaded tune (pmf::nsf::nsf_t), under the player lock */
  /* Fixed at the start of play, before the task starts; read by queries under the object
   * lock. */
  guint32 playback_rate; /* frames of the tune per second */
  guint32 frequency;
  guint32 bits;
  gboolean stereo;
  guint32 channels;
  guint32 bps;
  /* The rate times the frames played so far, modulo the frames per second: the fraction of a
   * sample that the next frame's buffer takes on, so that every buffer holds whole samples and
   * the buffers add up to the rate exactly. Set at the start of play, then the task's. */
  guint32 sample_remainder;
  PmfTagList *taglist; /* the streaming thread, and state changes with the pads inactive */
};

struct _PmfNsfDecClass {
  PmfElementClass parent_class;
};

GType pmf_nsfdec_get_type(void);
GType pmf_nsf_filter_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(pmf_nsfdec_debug);

G_END_DECLS
