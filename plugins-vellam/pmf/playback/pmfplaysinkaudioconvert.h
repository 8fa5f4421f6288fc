/* PmfPlaySinkAudioConvert: the converter bin in front of an audio sink. Its chain is
 * "audioconvert" ! "audioresample" with "use-converters", then the bin's one "volume" with
 * "use-volume"; changing either property rebuilds the chain. Made by type. */
#pragma once

#include "plugins-vellam/pmf/playback/pmfplaysinkconvertbin.h"

G_BEGIN_DECLS

typedef struct _PmfPlaySinkAudioConvert PmfPlaySinkAudioConvert;
typedef struct _PmfPlaySinkAudioConvertClass PmfPlaySinkAudioConvertClass;

#define PMF_TYPE_PLAY_SINK_AUDIO_CONVERT (pmf_play_sink_audio_convert_get_type())
#define PMF_PLAY_SINK_AUDIO_CONVERT(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_PLAY_SINK_AUDIO_CONVERT, PmfPlaySinkAudioConvert))
#define PMF_IS_PLAY_SINK_AUDIO_CONVERT(obj) \
  (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_PLAY_SINK_AUDIO_CONVERT))

struct _PmfPlaySinkAudioConvert {
  PmfPlaySinkConvertBin parent;

  /*< private >*/
  PmfElement *volume;      /* held for the object's life (NULL when missing); reused */
  gboolean use_converters; /* under the base's lock */
  gboolean use_volume;     /* under the base's lock */
};

struct _PmfPlaySinkAudioConvertClass {
  PmfPlaySinkConvertBinClass parent;
};

GType pmf_play_sink_audio_convert_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(pmf_play_sink_audio_convert_debug);

G_END_DECLS
