/* PmfRTMPSrc: plays an RTMP stream ("location", a URL with librtmp's options after it) and
 * pushes its FLV bytes. Factory name "rtmpsrc". */
#pragma once

#include <pmf/base/pmfpushsrc.h>

G_BEGIN_DECLS

#define PMF_TYPE_RTMP_SRC (pmf_rtmp_src_get_type())
#define PMF_RTMP_SRC(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_RTMP_SRC, PmfRTMPSrc))

typedef struct _PmfRTMPSrc PmfRTMPSrc;
typedef struct _PmfRTMPSrcClass PmfRTMPSrcClass;

/* "location" is under the object lock; the connection belongs to the streaming thread
 * between start and stop (unlock only shuts its socket down). */
struct _PmfRTMPSrc {
  PmfPushSrc parent;

  /*< private >*/
  gchar *location;
  gchar *url; /* the copy librtmp parses and keeps pointers into */
  void *rtmp; /* RTMP *, NULL when not connected */
};

struct _PmfRTMPSrcClass {
  PmfPushSrcClass parent_class;
};

GType pmf_rtmp_src_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(pmf_rtmp_src_debug);

G_END_DECLS
