/* PmfMixer: the controls of a sound mixer as a list of tracks (volumes, mute and record
 * switches, choices between options).
 *
 * An element that implements it also implements PmfImplementsInterface, which says whether
 * the mixer is usable now; callers ask pmf_implements_interface_check first. The tracks and
 * their list belong to the element.
 *
 * The element announces changes, made through the interface or by other programs, with the
 * notification functions below: each posts an element message whose structure is named
 * "pmf-mixer-message" and whose string field "type" says what changed ("mute-toggled",
 * "record-toggled", "volume-changed", "option-changed", "options-list-changed",
 * "mixer-changed"), with the fields:
 *   mute-toggled          "track" (PmfMixerTrack), "mute" (boolean)
 *   record-toggled        "track" (PmfMixerTrack), "record" (boolean)
 *   volume-changed        "track" (PmfMixerTrack), "volumes" (array of int, one per channel)
 *   option-changed        "options" (PmfMixerOptions), "value" (string)
 *   options-list-changed  "options" (PmfMixerOptions)
 *   mixer-changed         none: the track list must be read again
 *
 * Threads: the functions run in the caller's thread; the messages go through the element's
 * bus from whatever thread notifies. */
#pragma once

#include <pmf/interfaces/implementsinterface.h>
#include <pmf/interfaces/mixeroptions.h>
#include <pmf/interfaces/mixertrack.h>

G_BEGIN_DECLS

typedef enum {
  PMF_MIXER_HARDWARE = 0, /* the controls act on a device */
  PMF_MIXER_SOFTWARE = 1  /* the element computes them */
} PmfMixerType;

typedef enum {
  PMF_MIXER_FLAG_NONE = 0,
  PMF_MIXER_FLAG_AUTO_NOTIFICATIONS = (1 << 0), /* changes by others are notified */
  PMF_MIXER_FLAG_HAS_WHITELIST = (1 << 1),      /* some tracks carry the whitelist flag */
  PMF_MIXER_FLAG_GROUPING = (1 << 2)            /* tracks are grouped by input and output */
} PmfMixerFlags;

typedef enum {
  PMF_MIXER_MESSAGE_INVALID,
  PMF_MIXER_MESSAGE_MUTE_TOGGLED,
  PMF_MIXER_MESSAGE_RECORD_TOGGLED,
  PMF_MIXER_MESSAGE_VOLUME_CHANGED,
  PMF_MIXER_MESSAGE_OPTION_CHANGED,
  PMF_MIXER_MESSAGE_OPTIONS_LIST_CHANGED,
  PMF_MIXER_MESSAGE_MIXER_CHANGED
} PmfMixerMessageType;

typedef struct _PmfMixer PmfMixer;
typedef struct _PmfMixerClass PmfMixerClass;

#define PMF_TYPE_MIXER (pmf_mixer_get_type())
#define PMF_MIXER(obj) \
  (PMF_IMPLEMENTS_INTERFACE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_MIXER, PmfMixer))
#define PMF_IS_MIXER(obj) (PMF_IMPLEMENTS_INTERFACE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_MIXER))
#define PMF_MIXER_GET_CLASS(obj) \
  (G_TYPE_INSTANCE_GET_INTERFACE((obj), PMF_TYPE_MIXER, PmfMixerClass))
#define PMF_MIXER_TYPE(klass) ((klass)->mixer_type)

struct _PmfMixerClass {
  GTypeInterface klass;

  PmfMixerType mixer_type;

  const GList *(*list_tracks)(PmfMixer *mixer);

  /* |volumes| holds one value per channel of the track */
  void (*set_volume)(PmfMixer *mixer, PmfMixerTrack *track, gint *volumes);
  void (*get_volume)(PmfMixer *mixer, PmfMixerTrack *track, gint *volumes);
  void (*set_mute)(PmfMixer *mixer, PmfMixerTrack *track, gboolean mute);
  void (*set_record)(PmfMixer *mixer, PmfMixerTrack *track, gboolean record);

  /* |value| is one of the track's option strings */
  void (*set_option)(PmfMixer *mixer, PmfMixerOptions *opts, gchar *value);
  const gchar *(*get_option)(PmfMixer *mixer, PmfMixerOptions *opts);

  PmfMixerFlags (*get_mixer_flags)(PmfMixer *mixer);

  /*< private >*/
  gpointer _pmf_reserved[4];
};

GType pmf_mixer_get_type(void);

/* The element's tracks (transfer none), or NULL. */
const GList *pmf_mixer_list_tracks(PmfMixer *mixer);
void pmf_mixer_set_volume(PmfMixer *mixer, PmfMixerTrack *track, gint *volumes);
/* Fills |volumes| (num_channels values); zeros when the element cannot read them. */
void pmf_mixer_get_volume(PmfMixer *mixer, PmfMixerTrack *track, gint *volumes);
void pmf_mixer_set_mute(PmfMixer *mixer, PmfMixerTrack *track, gboolean mute);
void pmf_mixer_set_record(PmfMixer *mixer, PmfMixerTrack *track, gboolean record);
void pmf_mixer_set_option(PmfMixer *mixer, PmfMixerOptions *opts, gchar *value);
/* The current option (transfer none), or NULL. */
const gchar *pmf_mixer_get_option(PmfMixer *mixer, PmfMixerOptions *opts);
PmfMixerType pmf_mixer_get_mixer_type(PmfMixer *mixer);
PmfMixerFlags pmf_mixer_get_mixer_flags(PmfMixer *mixer);

/* Notifications, for implementations: post the mixer messages described above. */
void pmf_mixer_mute_toggled(PmfMixer *mixer, PmfMixerTrack *track, gboolean mute);
void pmf_mixer_record_toggled(PmfMixer *mixer, PmfMixerTrack *track, gboolean record);
void pmf_mixer_volume_changed(PmfMixer *mixer, PmfMixerTrack *track, gint *volumes);
void pmf_mixer_option_changed(PmfMixer *mixer, PmfMixerOptions *opts, const gchar *value);
void pmf_mixer_options_list_changed(PmfMixer *mixer, PmfMixerOptions *opts);
void pmf_mixer_mixer_changed(PmfMixer *mixer);

/* What a mixer message says; PMF_MIXER_MESSAGE_INVALID for any other message. */
PmfMixerMessageType pmf_mixer_message_get_type(PmfMessage *message);

G_END_DECLS
