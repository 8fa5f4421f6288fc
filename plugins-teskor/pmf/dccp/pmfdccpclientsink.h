/* PmfDCCPClientSink: connects to a DCCP server and sends every buffer to it, in messages no
 * larger than the connection's current maximum packet size; or sends on a connected socket
 * the application gives through "sockfd". Factory name "dccpclientsink". */
#pragma once

#include <pmf/base/pmfbasesink.h>

#include "plugins-teskor/pmf/dccp/pmfdccp.h"

G_BEGIN_DECLS

#define PMF_TYPE_DCCP_CLIENT_SINK (pmf_dccp_client_sink_get_type())
#define PMF_DCCP_CLIENT_SINK(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_DCCP_CLIENT_SINK, PmfDCCPClientSink))

typedef struct _PmfDCCPClientSink PmfDCCPClientSink;
typedef struct _PmfDCCPClientSinkClass PmfDCCPClientSinkClass;

/* The properties are set before start; the socket belongs to the streaming thread between
 * start and stop. */
struct _PmfDCCPClientSink {
  PmfBaseSink element;

  /*< private >*/
  gint port;
  gchar *host;
  struct sockaddr_in server_sin;
  gint sock_fd;    /* -1 when none */
  gboolean closed; /* close the socket at stop */
  gint pksize;     /* read at start; -1 when the query failed */
  guint8 ccid;
};

struct _PmfDCCPClientSinkClass {
  PmfBaseSinkClass parent_class;

  void (*connected)(PmfElement *element, gint fd);
};

GType pmf_dccp_client_sink_get_type(void);

G_END_DECLS
