/* PmfMixerTrack: one control of a mixer (a volume slider, a switch, a choice), with its
 * label, flags, channel count and volume range.
 *
 * Mixer elements create their tracks, usually as subclasses, with the construct properties
 * "untranslated-label" and "index" that identify the control, then fill label, flags,
 * num_channels, min_volume and max_volume. The tracks belong to the mixer. */
#pragma once

#include <glib-object.h>

G_BEGIN_DECLS

typedef enum {
  PMF_MIXER_TRACK_NONE = 0,
  PMF_MIXER_TRACK_INPUT = (1 << 0),
  PMF_MIXER_TRACK_OUTPUT = (1 << 1),
  PMF_MIXER_TRACK_MUTE = (1 << 2),
  PMF_MIXER_TRACK_RECORD = (1 << 3),
  PMF_MIXER_TRACK_MASTER = (1 << 4),
  PMF_MIXER_TRACK_SOFTWARE = (1 << 5),
  PMF_MIXER_TRACK_NO_RECORD = (1 << 6),
  PMF_MIXER_TRACK_NO_MUTE = (1 << 7),
  PMF_MIXER_TRACK_WHITELIST = (1 << 8),
  PMF_MIXER_TRACK_READONLY = (1 << 9),
  PMF_MIXER_TRACK_WRITEONLY = (1 << 10)
} PmfMixerTrackFlags;

#define PMF_MIXER_TRACK_HAS_FLAG(track, flag) ((track)->flags & (flag))

#define PMF_TYPE_MIXER_TRACK_FLAGS (pmf_mixer_track_flags_get_type())
GType pmf_mixer_track_flags_get_type(void);

typedef struct _PmfMixerTrack PmfMixerTrack;
typedef struct _PmfMixerTrackClass PmfMixerTrackClass;

#define PMF_TYPE_MIXER_TRACK (pmf_mixer_track_get_type())
#define PMF_MIXER_TRACK(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_MIXER_TRACK, PmfMixerTrack))
#define PMF_MIXER_TRACK_CLASS(klass) \
  (G_TYPE_CHECK_CLASS_CAST((klass), PMF_TYPE_MIXER_TRACK, PmfMixerTrackClass))
#define PMF_IS_MIXER_TRACK(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_MIXER_TRACK))
#define PMF_IS_MIXER_TRACK_CLASS(klass) (G_TYPE_CHECK_CLASS_TYPE((klass), PMF_TYPE_MIXER_TRACK))

struct _PmfMixerTrack {
  GObject parent;

  /*< public >*/
  gchar *label; /* the name shown to users, owned by the track */
  PmfMixerTrackFlags flags;
  gint num_channels; /* 0 for a switch or a choice */
  gint min_volume;
  gint max_volume;

  /*< private >*/
  gchar *untranslated_label; /* "untranslated-label", fixed at construction */
  guint index;               /* "index", fixed at construction */
  gpointer _pmf_reserved[4];
};

struct _PmfMixerTrackClass {
  GObjectClass parent;

  /*< private >*/
  gpointer _pmf_reserved[4];
};

/* Properties: "label" (string, read), "untranslated-label" (string, construct only),
 * "index" (uint, construct only), "flags" (PmfMixerTrackFlags, read), "num-channels",
 * "min-volume", "max-volume" (int, read). */
GType pmf_mixer_track_get_type(void);

G_END_DECLS
