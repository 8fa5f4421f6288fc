/* PmfRTMPSink: publishes FLV to an RTMP server ("location"): the file header is dropped, tags
 * split across buffers are put together and sent whole, the caps' "streamheader" tags first.
 * Factory name "rtmpsink". */
#pragma once

#include <pmf/base/pmfbasesink.h>
#include <pmf/cxx/lock.h>

G_BEGIN_DECLS

#define PMF_TYPE_RTMP_SINK (pmf_rtmp_sink_get_type())
#define PMF_RTMP_SINK(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_RTMP_SINK, PmfRTMPSink))

typedef struct _PmfRTMPSink PmfRTMPSink;
typedef struct _PmfRTMPSinkClass PmfRTMPSinkClass;

/* Apart from "location", the fields belong to the streaming thread between start and stop. */
struct _PmfRTMPSink {
  PmfBaseSink parent;

  /*< private >*/
  gchar *location PMF_GUARDED_BY(pmf::object_lock(this));
  gchar *url;     /* the copy librtmp parses and keeps pointers into */
  void *rtmp;     /* RTMP *, NULL when not connected */
  void *splitter; /* pmf::rtmp::FlvTagSplitter * */
  PmfCaps *caps;  /* with the "streamheader" not yet sent, or NULL */
};

struct _PmfRTMPSinkClass {
  PmfBaseSinkClass parent_class;
};

GType pmf_rtmp_sink_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(pmf_rtmp_sink_debug);

G_END_DECLS
