/* PmfAudioKaraoke: removes from stereo audio (16-bit integers or 32-bit floats) what both
 * channels have in common (mostly the voice), except in a band kept for the bass:
 *
 *     o = level mono-level bp((l + r) / 2),   l' = l - level r + o,   r' = r - level l + o
 *
 * bp being a band pass of "filter-width" Hz around "filter-band" Hz: a sound in one channel
 * stays there (and comes out inverted in the other). "level" and "mono-level"
 * (0 .. 1) and the band are controllable. In place. Factory name "audiokaraoke". */
#pragma once

#include <pmf/audio/pmfaudiofilter.h>

G_BEGIN_DECLS

typedef struct _PmfAudioKaraoke PmfAudioKaraoke;
typedef struct _PmfAudioKaraokeClass PmfAudioKaraokeClass;
typedef struct _PmfAudioKaraokePrivate PmfAudioKaraokePrivate;

#define PMF_TYPE_AUDIO_KARAOKE (pmf_audio_karaoke_get_type())
#define PMF_AUDIO_KARAOKE(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_AUDIO_KARAOKE, PmfAudioKaraoke))

struct _PmfAudioKaraoke {
  PmfAudioFilter element;

  /*< private >*/
  PmfAudioKaraokePrivate *priv;
};

struct _PmfAudioKaraokeClass {
  PmfAudioFilterClass parent_class;
};

GType pmf_audio_karaoke_get_type(void);

G_END_DECLS
