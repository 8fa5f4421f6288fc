/* PmfRTSPMediaMapping: the server's table from the absolute path of a request URL to the
 * media factory of that path. The lookup is the class's find_media, so a subclass can map
 * URLs its own way. */
#pragma once

#include <glib-object.h>
#include <pmf/rtsp-server/rtsp-media-factory.h>
#include <pmf/rtsp/pmfrtspurl.h>

G_BEGIN_DECLS

#define PMF_TYPE_RTSP_MEDIA_MAPPING (pmf_rtsp_media_mapping_get_type())
#define PMF_RTSP_MEDIA_MAPPING(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_RTSP_MEDIA_MAPPING, PmfRTSPMediaMapping))
#define PMF_IS_RTSP_MEDIA_MAPPING(obj) \
  (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_RTSP_MEDIA_MAPPING))
#define PMF_RTSP_MEDIA_MAPPING_GET_CLASS(obj) \
  (G_TYPE_INSTANCE_GET_CLASS((obj), PMF_TYPE_RTSP_MEDIA_MAPPING, PmfRTSPMediaMappingClass))

typedef struct _PmfRTSPMediaMapping PmfRTSPMediaMapping;
typedef struct _PmfRTSPMediaMappingClass PmfRTSPMediaMappingClass;

struct _PmfRTSPMediaMapping {
  GObject parent;

  /*< private >*/
  GHashTable *mappings; /* path (owned copy) -> factory (one reference) */
};

struct _PmfRTSPMediaMappingClass {
  GObjectClass parent_class;

  /* The factory of |url| (transfer full), or NULL. */
  PmfRTSPMediaFactory *(*find_media)(PmfRTSPMediaMapping *mapping, const PmfRTSPUrl *url);
};

GType pmf_rtsp_media_mapping_get_type(void);

PmfRTSPMediaMapping *pmf_rtsp_media_mapping_new(void);
/* The factory of |url| through the class's find_media (transfer full), or NULL. */
PmfRTSPMediaFactory *pmf_rtsp_media_mapping_find_factory(PmfRTSPMediaMapping *mapping,
                                                         const PmfRTSPUrl *url);
/* Maps |path| to |factory|, taking over the caller's reference; replaces an earlier entry. */
void pmf_rtsp_media_mapping_add_factory(PmfRTSPMediaMapping *mapping, const gchar *path,
                                        PmfRTSPMediaFactory *factory);
void pmf_rtsp_media_mapping_remove_factory(PmfRTSPMediaMapping *mapping, const gchar *path);

G_END_DECLS
