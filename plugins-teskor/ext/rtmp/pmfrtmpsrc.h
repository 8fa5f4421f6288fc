/* PmfRTMPSrc: plays an RTMP stream ("location", a URL with librtmp's options after it) and
 * pushes its FLV bytes in a time segment. A recorded stream (not "live=1") seeks in time: the
 * stream is played again from the asked time, its FLV header first. Factory name "rtmpsrc". */
#pragma once

#include <pmf/base/pmfpushsrc.h>
#include <pmf/cxx/lock.h>

G_BEGIN_DECLS

#define PMF_TYPE_RTMP_SRC (pmf_rtmp_src_get_type())
#define PMF_RTMP_SRC(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_RTMP_SRC, PmfRTMPSrc))

typedef struct _PmfRTMPSrc PmfRTMPSrc;
typedef struct _PmfRTMPSrcClass PmfRTMPSrcClass;

/* Apart from "location" and "duration", the connection belongs to the streaming thread
 * between start and stop, and to a seek while the stream lock is held (unlock only shuts its
 * socket down). */
struct _PmfRTMPSrc {
  PmfPushSrc parent;

  /*< private >*/
  gchar *location PMF_GUARDED_BY(pmf::object_lock(this));
  gchar *started_location; /* the location the source started with */
  gchar *url;              /* the copy librtmp parses and keeps pointers into */
  void *rtmp;              /* RTMP *, NULL when not connected */
  gint64 start_ms;         /* where the connection's play started */
  gboolean read_any;       /* whether it gave data yet */
  gint64 duration
      PMF_GUARDED_BY(pmf::object_lock(this)); /* the stream's metadata's, nanoseconds; -1 unknown */
};

struct _PmfRTMPSrcClass {
  PmfPushSrcClass parent_class;
};

GType pmf_rtmp_src_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(pmf_rtmp_src_debug);

G_END_DECLS
