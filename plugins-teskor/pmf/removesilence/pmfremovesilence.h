/* PmfRemoveSilence: passes mono 16-bit audio on in place, dropping every buffer the
 * voice-activity detector calls silence; the next buffer kept after a dropped one is flagged
 * DISCONT. "hysteresis" is how many samples of silence it takes to leave voice. Factory name
 * "removesilence". */
#pragma once

#include <pmf/audio/pmfaudiofilter.h>

G_BEGIN_DECLS

typedef struct _PmfRemoveSilence PmfRemoveSilence;
typedef struct _PmfRemoveSilenceClass PmfRemoveSilenceClass;
typedef struct _PmfRemoveSilencePrivate PmfRemoveSilencePrivate;

#define PMF_TYPE_REMOVE_SILENCE (pmf_remove_silence_get_type())
#define PMF_REMOVE_SILENCE(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_REMOVE_SILENCE, PmfRemoveSilence))

struct _PmfRemoveSilence {
  PmfAudioFilter element;

  /*< private >*/
  PmfRemoveSilencePrivate *priv;
};

struct _PmfRemoveSilenceClass {
  PmfAudioFilterClass parent_class;
};

GType pmf_remove_silence_get_type(void);

/* The element's debug category, created by the module's init. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_remove_silence_debug);

G_END_DECLS
