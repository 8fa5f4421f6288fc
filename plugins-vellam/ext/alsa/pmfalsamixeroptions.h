/* PmfAlsaMixerOptions: the mixer track of an ALSA enumerated control, whose values are the
 * control's item names in item order. */
#pragma once

#include <alsa/asoundlib.h>
#include <pmf/interfaces/mixeroptions.h>

G_BEGIN_DECLS

#define PMF_TYPE_ALSA_MIXER_OPTIONS (pmf_alsa_mixer_options_get_type())
#define PMF_ALSA_MIXER_OPTIONS(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_ALSA_MIXER_OPTIONS, PmfAlsaMixerOptions))
#define PMF_IS_ALSA_MIXER_OPTIONS(obj) \
  (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_ALSA_MIXER_OPTIONS))

typedef struct _PmfAlsaMixerOptions PmfAlsaMixerOptions;
typedef struct _PmfAlsaMixerOptionsClass PmfAlsaMixerOptionsClass;

struct _PmfAlsaMixerOptions {
  PmfMixerOptions parent;
  snd_mixer_elem_t *element; /* the control; owned by the ALSA mixer */
  gint track_num;
};

struct _PmfAlsaMixerOptionsClass {
  PmfMixerOptionsClass parent;
};

GType pmf_alsa_mixer_options_get_type(void);

/* The options track of the enumerated control |element| (transfer full), or NULL when an item
 * name cannot be read. */
PmfMixerTrack *pmf_alsa_mixer_options_new(snd_mixer_elem_t *element, gint track_num);

G_END_DECLS
