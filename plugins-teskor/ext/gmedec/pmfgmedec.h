/* "gmedec": gathers a whole game-console music file (AY, GBS, GYM, HES, KSS, NSF, SAP, SPC,
 * VGM), opens it with libgme at the end of stream and plays its first track as 32 kHz 16-bit
 * stereo from its source pad's task, until the track's play time is over. Answers position
 * and duration in time and seeks in time.
 *
 * The chain and the start of playback run in the upstream streaming thread, the play task in
 * the source pad's task; queries and seeks come from the application thread. A seek stops or
 * flushes the task and changes the pending seek under the source pad's stream lock. */
#pragma once

#include <pmf/base/pmfadapter.h>
#include <pmf/cxx/lock.h>
#include <pmf/pmf.h>

G_BEGIN_DECLS

#define PMF_TYPE_GME_DEC (pmf_gme_dec_get_type())
#define PMF_GME_DEC(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_GME_DEC, PmfGmeDec))
#define PMF_IS_GME_DEC(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_GME_DEC))

typedef struct _PmfGmeDec PmfGmeDec;
typedef struct _PmfGmeDecClass PmfGmeDecClass;

struct _PmfGmeDec {
  PmfElement element;

  /*< private >*/
  PmfPad *sinkpad;
  PmfPad *srcpad;
  PmfAdapter *adapter;    /* the input gathered so far: the streaming thread */
  pmf::Mutex player_lock; /* guards |player| and the library calls on it */
  /* The library's emulator (Music_Emu). */
  gpointer player PMF_GUARDED_BY(player_lock);
  gboolean initialized; /* playback was set up */
  /* A seek for the task: written by seeks under the source pad's stream lock, read and
   * cleared by the task. */
  gboolean seeking;
  gint seekpoint; /* milliseconds */
  PmfClockTime total_duration;
};

struct _PmfGmeDecClass {
  PmfElementClass parent_class;
};

GType pmf_gme_dec_get_type(void);

G_END_DECLS
