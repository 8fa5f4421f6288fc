/* PmfTCPServerSink: a multifdsink that listens on "host":"port" ("port" 0: a free one, read
 * back in "current-port") and makes every client that connects one of its descriptors,
 * closing it when it leaves. Factory name "tcpserversink". */
#pragma once

#include "plugins-vellam/pmf/tcp/pmfmultifdsink.h"

G_BEGIN_DECLS

#define PMF_TYPE_TCP_SERVER_SINK (pmf_tcp_server_sink_get_type())
#define PMF_TCP_SERVER_SINK(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_TCP_SERVER_SINK, PmfTCPServerSink))

typedef struct _PmfTCPServerSink PmfTCPServerSink;
typedef struct _PmfTCPServerSinkClass PmfTCPServerSinkClass;

struct _PmfTCPServerSink {
  PmfMultiFdSink parent;

  /*< private >*/
  gchar *host;       /* "host", object lock */
  gint port;         /* "port", object lock */
  gint current_port; /* "current-port", 0 when not listening; atomic */
  PmfPollFD server;  /* the listening socket in the sink's set; set by init and close */
};

struct _PmfTCPServerSinkClass {
  PmfMultiFdSinkClass parent_class;
};

GType pmf_tcp_server_sink_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(pmf_tcp_server_sink_debug);

G_END_DECLS
