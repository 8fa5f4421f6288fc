/* PmfTCPClientSink: connects to "host":"port" at start and writes every buffer to the
 * connection; the "streamheader" buffers of the caps go first, once per connection, and
 * buffers that only repeat them (flagged IN_CAPS) are then not written again. Stopping ends a
 * write that waits for room. Factory name "tcpclientsink". */
#pragma once

#include <pmf/base/pmfbasesink.h>
#include <pmf/pmfpoll.h>

G_BEGIN_DECLS

#define PMF_TYPE_TCP_CLIENT_SINK (pmf_tcp_client_sink_get_type())
#define PMF_TCP_CLIENT_SINK(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_TCP_CLIENT_SINK, PmfTCPClientSink))

typedef struct _PmfTCPClientSink PmfTCPClientSink;
typedef struct _PmfTCPClientSinkClass PmfTCPClientSinkClass;

struct _PmfTCPClientSink {
  PmfBaseSink parent;

  /*< private >*/
  gchar *host;           /* "host", object lock */
  gint port;             /* "port", object lock */
  gint fd;               /* the connection, -1 when none; set by start and stop */
  gboolean headers_sent; /* the caps' stream headers went out; the streaming thread */
  PmfPoll *poll;         /* waits of the streaming thread; made flushing by unlock */
};

struct _PmfTCPClientSinkClass {
  PmfBaseSinkClass parent_class;
};

GType pmf_tcp_client_sink_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(pmf_tcp_client_sink_debug);

G_END_DECLS
