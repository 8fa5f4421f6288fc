/* The classic OSS mixer device: a record that opens it, reads its channel masks and offers
 * one track per channel, reading and writing the channels' volume words.
 *
 * Threads: the record is used by one thread at a time (its element's). */
#pragma once

#include <pmf/interfaces/mixer.h>
#include <pmf/pmf.h>

G_BEGIN_DECLS

typedef enum {
  PMF_OSS_MIXER_CAPTURE = 1,
  PMF_OSS_MIXER_PLAYBACK = 2,
  PMF_OSS_MIXER_ALL = 3,
} PmfOssMixerDirection;

typedef struct _PmfOssMixer {
  GList *tracklist; /* of PmfMixerTrack, one reference each; made on the first listing */
  gint mixer_fd;    /* -1 when closed */
  gchar *device;
  gchar *cardname; /* the device's card name, or "Unknown" */
  gint recmask;    /* channels that can be recorded */
  gint recdevs;    /* channels recorded now */
  gint stereomask; /* stereo channels */
  gint devmask;    /* channels present */
  gint mixcaps;    /* bit 0: one recording source at a time */
  PmfOssMixerDirection dir;
} PmfOssMixer;

#define PMF_TYPE_OSSMIXER_TRACK (pmf_ossmixer_track_get_type())
#define PMF_OSSMIXER_TRACK(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_OSSMIXER_TRACK, PmfOssMixerTrack))
#define PMF_IS_OSSMIXER_TRACK(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_OSSMIXER_TRACK))

typedef struct _PmfOssMixerTrack {
  PmfMixerTrack parent;
  gint lvol;      /* last known or remembered left volume, 0 to 100 */
  gint rvol;      /* the same for the right channel */
  gint track_num; /* the OSS channel, 0 to 24 */
} PmfOssMixerTrack;

typedef struct _PmfOssMixerTrackClass {
  PmfMixerTrackClass parent;
} PmfOssMixerTrackClass;

GType pmf_ossmixer_track_get_type(void);

/* A new record for the mixer device |device|, or NULL when it cannot be opened or its
 * masks cannot be read. */
PmfOssMixer *pmf_ossmixer_new(const gchar *device, PmfOssMixerDirection dir);
void pmf_ossmixer_free(PmfOssMixer *mixer);
/* The tracks (owned by the mixer). */
const GList *pmf_ossmixer_list_tracks(PmfOssMixer *mixer);
void pmf_ossmixer_get_volume(PmfOssMixer *mixer, PmfMixerTrack *track, gint *volumes);
void pmf_ossmixer_set_volume(PmfOssMixer *mixer, PmfMixerTrack *track, gint *volumes);
void pmf_ossmixer_set_mute(PmfOssMixer *mixer, PmfMixerTrack *track, gboolean mute);
void pmf_ossmixer_set_record(PmfOssMixer *mixer, PmfMixerTrack *track, gboolean record);
/* A new track for OSS channel |track_num| with its volume read from the device. */
PmfMixerTrack *pmf_ossmixer_track_new(gint mixer_fd, gint track_num, gint max_chans, gint flags);

G_END_DECLS
