/* PmfLevel: passes raw audio on untouched and, every 100 ms of it, posts an element message
 * "level" with per-channel lists of the RMS, peak and decaying peak levels in dB (full scale
 * 0). Factory name "level". */
#pragma once

#include <pmf/audio/pmfaudiofilter.h>

G_BEGIN_DECLS

typedef struct _PmfLevel PmfLevel;
typedef struct _PmfLevelClass PmfLevelClass;
typedef struct _PmfLevelPrivate PmfLevelPrivate;

#define PMF_TYPE_SPECTRUM (pmf_level_get_type())
#define PMF_LEVEL(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_SPECTRUM, PmfLevel))

struct _PmfLevel {
  PmfAudioFilter element;

  /*< private >*/
  PmfLevelPrivate *priv;
};

struct _PmfLevelClass {
  PmfAudioFilterClass parent_class;
};

GType pmf_level_get_type(void);

/* The element's debug category, created by the module's init. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_level_debug);

G_END_DECLS
