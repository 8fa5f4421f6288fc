/* KrlAudioMunge: the DVD bin's audio gap filler, after the audio decoder. While no audio has
 * passed since the last flush, a segment update with 200 ms or more of accumulated time, or
 * any segment during a still frame, brings one 200 ms buffer of silence so that the audio
 * branch moves on; everything else passes unchanged. Made by type, no factory. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

#define KRL_TYPE_AUDIO_MUNGE (krl_audio_munge_get_type())
#define KRL_AUDIO_MUNGE(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), KRL_TYPE_AUDIO_MUNGE, KrlAudioMunge))
#define KRL_IS_AUDIO_MUNGE(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), KRL_TYPE_AUDIO_MUNGE))

typedef struct _KrlAudioMunge KrlAudioMunge;
typedef struct _KrlAudioMungeClass KrlAudioMungeClass;

/* Every field is the streaming thread's (and the state change's before streaming starts). */
struct _KrlAudioMunge {
  PmfElement element;

  /*< private >*/
  PmfPad *sinkpad;
  PmfPad *srcpad;
  PmfSegment sink_segment;
  gboolean have_audio;
  gboolean in_still;
};

struct _KrlAudioMungeClass {
  PmfElementClass parent_class;
};

GType krl_audio_munge_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(krl_audio_munge_debug);

G_END_DECLS
