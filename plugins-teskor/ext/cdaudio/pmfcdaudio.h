/* PmfCDAudio ("cdaudio"): plays an audio CD through the drive itself, which decodes and
 * outputs the sound; no media passes through the pipeline. State changes start, pause, resume
 * and stop the drive through libcdaudio, position and duration queries report the disc's, and
 * a time seek repositions the drive. */
#pragma once

#include <cdaudio.h>
#include <pmf/pmf.h>

G_BEGIN_DECLS

typedef struct _PmfCDAudio PmfCDAudio;
typedef struct _PmfCDAudioClass PmfCDAudioClass;

#define PMF_TYPE_CDAUDIO (pmf_cdaudio_get_type())
#define PMF_CDAUDIO(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_CDAUDIO, PmfCDAudio))

struct _PmfCDAudio {
  PmfElement parent;

  gchar *device;             /* the drive; "/dev/cdrom" at set-up */
  gchar *uri;                /* the URI set last, or NULL */
  gint cd_desc;              /* libcdaudio's handle, -1 when closed */
  gulong discid;             /* CDDB disc id of the disc read at READY to PAUSED */
  gboolean was_playing;      /* PAUSED to PLAYING resumes instead of starting again */
  struct disc_info info;     /* the disc status read last */
  struct disc_volume volume; /* the volume properties (not sent to the drive) */
  GTimer *timer;             /* time since the disc status was read */
};

struct _PmfCDAudioClass {
  PmfElementClass parent_class;

  void (*close_tray)(PmfElement *element);
  /* signals */
  void (*track_change)(PmfElement *element, guint track);
};

GType pmf_cdaudio_get_type(void);

G_END_DECLS
