/* PmfRTSPMedia: what a media factory makes for one path: a pipeline from the factory's
 * launch description whose payloaders, named "pay0", "pay1" ..., are its streams. The
 * streams meet in an RTSPFunnel; the server adds the sink that sends them to a client when it
 * prepares the media (see rtsp-media-control.h).
 *
 * Threads: made and driven from the server's main context; the pipeline streams in threads
 * of its own. */
#pragma once

#include <glib-object.h>
#include <pmf/pmf.h>

G_BEGIN_DECLS

#define PMF_TYPE_RTSP_MEDIA (pmf_rtsp_media_get_type())
#define PMF_RTSP_MEDIA(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_RTSP_MEDIA, PmfRTSPMedia))
#define PMF_IS_RTSP_MEDIA(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_RTSP_MEDIA))

typedef struct _PmfRTSPMedia PmfRTSPMedia;
typedef struct _PmfRTSPMediaClass PmfRTSPMediaClass;

struct _PmfRTSPMedia {
  GObject parent;

  /*< private >*/
  gpointer priv;
};

struct _PmfRTSPMediaClass {
  GObjectClass parent_class;
};

GType pmf_rtsp_media_get_type(void);

/* A media around |element| (a launch description's result; the media takes it over, sinking
 * a floating reference): its payloaders "pay0", "pay1" ... up to the first missing number,
 * each linked into the media's funnel. NULL when "pay0" is missing or a payloader has no
 * source pad "src" (the element is released). */
PmfRTSPMedia *pmf_rtsp_media_new(PmfElement *element);
/* The number of streams. */
guint pmf_rtsp_media_n_streams(PmfRTSPMedia *media);
/* The pipeline (transfer none). */
PmfElement *pmf_rtsp_media_get_pipeline(PmfRTSPMedia *media);

G_END_DECLS
