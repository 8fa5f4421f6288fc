/* PmfMixerOptions: a mixer track whose value is one string out of a list (an input selector,
 * a mode switch).
 *
 * Mixer elements create it or a subclass, fill values with the option strings, and answer
 * the mixer interface's get_option and set_option with one of those strings. The strings
 * and the list belong to the track, which frees them when it is disposed; a subclass that
 * keeps strings it does not own frees only the list and sets values to NULL in its own
 * dispose before chaining up. */
#pragma once

#include <pmf/interfaces/mixertrack.h>

G_BEGIN_DECLS

typedef struct _PmfMixerOptions PmfMixerOptions;
typedef struct _PmfMixerOptionsClass PmfMixerOptionsClass;

#define PMF_TYPE_MIXER_OPTIONS (pmf_mixer_options_get_type())
#define PMF_MIXER_OPTIONS(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_MIXER_OPTIONS, PmfMixerOptions))
#define PMF_MIXER_OPTIONS_CLASS(klass) \
  (G_TYPE_CHECK_CLASS_CAST((klass), PMF_TYPE_MIXER_OPTIONS, PmfMixerOptionsClass))
#define PMF_IS_MIXER_OPTIONS(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_MIXER_OPTIONS))
#define PMF_IS_MIXER_OPTIONS_CLASS(klass) (G_TYPE_CHECK_CLASS_TYPE((klass), PMF_TYPE_MIXER_OPTIONS))
#define PMF_MIXER_OPTIONS_GET_CLASS(obj) \
  (G_TYPE_INSTANCE_GET_CLASS((obj), PMF_TYPE_MIXER_OPTIONS, PmfMixerOptionsClass))

struct _PmfMixerOptions {
  PmfMixerTrack parent;

  /*< public >*/
  GList *values; /* the option strings, in the creator's order; NULL at creation */

  /*< private >*/
  gpointer _pmf_reserved[4];
};

struct _PmfMixerOptionsClass {
  PmfMixerTrackClass parent;

  /* the option strings; a subclass may build or refresh the list here */
  GList *(*get_values)(PmfMixerOptions *opts);

  /*< private >*/
  gpointer _pmf_reserved[3];
};

GType pmf_mixer_options_get_type(void);

/* The option strings (transfer none: the track's own list), or NULL. */
GList *pmf_mixer_options_get_values(PmfMixerOptions *mixer_options);

G_END_DECLS
