/* PmfRfbSrc: a live source that connects to a VNC server and makes one video frame of each
 * complete framebuffer update, of the region "offset-x", "offset-y", "width", "height"; it
 * sends navigation events to the server as pointer and key events. Factory name "rfbsrc". */
#pragma once

#include <pmf/base/pmfpushsrc.h>

G_BEGIN_DECLS

#define PMF_TYPE_RFB_SRC (pmf_rfb_src_get_type())
#define PMF_RFB_SRC(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_RFB_SRC, PmfRfbSrc))
#define PMF_IS_RFB_SRC(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_RFB_SRC))

typedef struct _PmfRfbSrc PmfRfbSrc;
typedef struct _PmfRfbSrcClass PmfRfbSrcClass;

/* The properties are set in NULL or READY (the object lock guards them); the connection
 * belongs to the private state. */
struct _PmfRfbSrc {
  PmfPushSrc element;

  /*< private >*/
  gchar *host;
  gint port;
  gchar *version;
  gchar *password;
  gint offset_x, offset_y, width, height;
  gboolean incremental;
  gboolean use_copyrect;
  gboolean shared;
  gboolean view_only;
};

struct _PmfRfbSrcClass {
  PmfPushSrcClass parent_class;
};

GType pmf_rfb_src_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(pmf_rfb_src_debug);

G_END_DECLS
