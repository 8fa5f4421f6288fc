/* PmfAutoAudioSink: the automatic audio sink (see PmfAutoDetect). Factory name "autoaudiosink". */
#pragma once

#include "plugins-oskel/pmf/autodetect/pmfautodetect.h"

G_BEGIN_DECLS

typedef struct _PmfAutoAudioSink PmfAutoAudioSink;
typedef struct _PmfAutoAudioSinkClass PmfAutoAudioSinkClass;

#define PMF_TYPE_AUTO_AUDIO_SINK (pmf_auto_audio_sink_get_type())

struct _PmfAutoAudioSink {
  PmfAutoDetect parent;
};

struct _PmfAutoAudioSinkClass {
  PmfAutoDetectClass parent_class;
};

GType pmf_auto_audio_sink_get_type(void);

G_END_DECLS
