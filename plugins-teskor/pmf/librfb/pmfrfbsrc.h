/* PmfRfbSrc: a live source that connects to a VNC server and makes one video frame of each
 * complete framebuffer update, of the region "offset-x", "offset-y", "width", "height"; it
 * sends navigation events to the server as pointer and key events. Factory name "rfbsrc". */
#pragma once

#include <pmf/base/pmfpushsrc.h>
#include <pmf/cxx/lock.h>

G_BEGIN_DECLS

#define PMF_TYPE_RFB_SRC (pmf_rfb_src_get_type())
#define PMF_RFB_SRC(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_RFB_SRC, PmfRfbSrc))
#define PMF_IS_RFB_SRC(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_RFB_SRC))

typedef struct _PmfRfbSrc PmfRfbSrc;
typedef struct _PmfRfbSrcClass PmfRfbSrcClass;

/* The properties are set in NULL or READY; the connection belongs to the private state. */
struct _PmfRfbSrc {
  PmfPushSrc element;

  /*< private >*/
  gchar *host PMF_GUARDED_BY(pmf::object_lock(this));
  gint port PMF_GUARDED_BY(pmf::object_lock(this));
  gchar *version PMF_GUARDED_BY(pmf::object_lock(this));
  gchar *password PMF_GUARDED_BY(pmf::object_lock(this));
  gint offset_x PMF_GUARDED_BY(pmf::object_lock(this));
  gint offset_y PMF_GUARDED_BY(pmf::object_lock(this));
  gint width PMF_GUARDED_BY(pmf::object_lock(this));
  gint height PMF_GUARDED_BY(pmf::object_lock(this));
  gboolean incremental PMF_GUARDED_BY(pmf::object_lock(this));
  gboolean use_copyrect PMF_GUARDED_BY(pmf::object_lock(this));
  gboolean shared PMF_GUARDED_BY(pmf::object_lock(this));
  gboolean view_only PMF_GUARDED_BY(pmf::object_lock(this));
};

struct _PmfRfbSrcClass {
  PmfPushSrcClass parent_class;
};

GType pmf_rfb_src_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(pmf_rfb_src_debug);

G_END_DECLS
