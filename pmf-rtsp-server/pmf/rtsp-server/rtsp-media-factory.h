/* PmfRTSPMediaFactory: makes the media of an RTSP path from a launch description whose
 * payloaders are named "pay0", "pay1" ... (one per stream); each client gets a media of its
 * own. */
#pragma once

#include <glib-object.h>
#include <pmf/rtsp-server/rtsp-media.h>
#include <pmf/rtsp/pmfrtspurl.h>

G_BEGIN_DECLS

#define PMF_TYPE_RTSP_MEDIA_FACTORY (pmf_rtsp_media_factory_get_type())
#define PMF_RTSP_MEDIA_FACTORY(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_RTSP_MEDIA_FACTORY, PmfRTSPMediaFactory))
#define PMF_IS_RTSP_MEDIA_FACTORY(obj) \
  (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_RTSP_MEDIA_FACTORY))

typedef struct _PmfRTSPMediaFactory PmfRTSPMediaFactory;
typedef struct _PmfRTSPMediaFactoryClass PmfRTSPMediaFactoryClass;

/* The launch description is guarded by |lock|. */
struct _PmfRTSPMediaFactory {
  GObject parent;

  /*< private >*/
  GMutex *lock;
  gchar *launch;
};

struct _PmfRTSPMediaFactoryClass {
  GObjectClass parent_class;
};

GType pmf_rtsp_media_factory_get_type(void);

/* A new factory without a launch description (transfer full). */
PmfRTSPMediaFactory *pmf_rtsp_media_factory_new(void);
/* The launch description, such as "( audiotestsrc ! alawenc ! rtppcmapay name=pay0 )". */
void pmf_rtsp_media_factory_set_launch(PmfRTSPMediaFactory *factory, const gchar *launch);
/* A copy of the launch description (g_free it), or NULL. */
gchar *pmf_rtsp_media_factory_get_launch(PmfRTSPMediaFactory *factory);
/* A new media for |url| from the launch description (transfer full), or NULL when there is no
 * description, it does not parse whole, or it has no payloader "pay0". */
PmfRTSPMedia *pmf_rtsp_media_factory_construct(PmfRTSPMediaFactory *factory, const PmfRTSPUrl *url);

G_END_DECLS
