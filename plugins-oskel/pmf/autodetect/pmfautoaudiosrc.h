/* PmfAutoAudioSrc: the automatic audio source (see PmfAutoDetect): the best-ranked audio source
 * whose READY works, else live silence ("audiotestsrc" with "wave" silence and "is-live" on, so
 * that PAUSED answers NO_PREROLL). Factory name "autoaudiosrc". */
#pragma once

#include "plugins-oskel/pmf/autodetect/pmfautodetect.h"

G_BEGIN_DECLS

typedef struct _PmfAutoAudioSrc PmfAutoAudioSrc;
typedef struct _PmfAutoAudioSrcClass PmfAutoAudioSrcClass;

#define PMF_TYPE_AUTO_AUDIO_SRC (pmf_auto_audio_src_get_type())

struct _PmfAutoAudioSrc {
  PmfAutoDetect parent;
};

struct _PmfAutoAudioSrcClass {
  PmfAutoDetectClass parent_class;
};

GType pmf_auto_audio_src_get_type(void);

G_END_DECLS
