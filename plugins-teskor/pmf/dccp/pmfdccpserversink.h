/* PmfDCCPServerSink: listens on a DCCP port, accepts a first client before it starts and,
 * with "wait-connections", further clients in a thread of its own; every buffer then goes to
 * every connected client. Each client has one sending thread that sends its buffers in render
 * order from a bounded queue; a client whose send failed, or whose queue overflowed, is
 * removed at the next render. Factory name "dccpserversink".
 *
 * Threads: the streaming thread (render), the accepting thread, one sending thread per
 * client; the element's mutex (in its private part) guards the client list. */
#pragma once

#include <pmf/base/pmfbasesink.h>

#include "plugins-teskor/pmf/dccp/pmfdccp.h"

G_BEGIN_DECLS

#define PMF_TYPE_DCCP_SERVER_SINK (pmf_dccp_server_sink_get_type())
#define PMF_DCCP_SERVER_SINK(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_DCCP_SERVER_SINK, PmfDCCPServerSink))

typedef struct _PmfDCCPServerSink PmfDCCPServerSink;
typedef struct _PmfDCCPServerSinkClass PmfDCCPServerSinkClass;

/* The properties are set before start. */
struct _PmfDCCPServerSink {
  PmfBaseSink element;

  /*< private >*/
  gint port;
  struct sockaddr_in server_sin;
  gint sock_fd;        /* the listening socket, -1 when none */
  gint client_sock_fd; /* the first client's socket, -1 when none */
  guint8 ccid;
  gboolean wait_connections;
  gboolean closed; /* close the client sockets at stop */
  gpointer priv;   /* the client list, its lock and the accepting thread */
};

struct _PmfDCCPServerSinkClass {
  PmfBaseSinkClass parent_class;

  void (*connected)(PmfElement *element, gint fd);
};

GType pmf_dccp_server_sink_get_type(void);

/* How many buffers may wait for one client before it counts as dead. */
#define PMF_DCCP_SERVER_SINK_QUEUE_LIMIT 64

G_END_DECLS
