/* PmfTCPClientSrc: connects to "host":"port" at start and pushes what the server sends, as it
 * arrives, until the server closes the connection (end of stream). Stopping ends a read that
 * waits. Factory name "tcpclientsrc". */
#pragma once

#include <pmf/base/pmfpushsrc.h>
#include <pmf/pmfpoll.h>

G_BEGIN_DECLS

#define PMF_TYPE_TCP_CLIENT_SRC (pmf_tcp_client_src_get_type())
#define PMF_TCP_CLIENT_SRC(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_TCP_CLIENT_SRC, PmfTCPClientSrc))

typedef struct _PmfTCPClientSrc PmfTCPClientSrc;
typedef struct _PmfTCPClientSrcClass PmfTCPClientSrcClass;

struct _PmfTCPClientSrc {
  PmfPushSrc parent;

  /*< private >*/
  gchar *host;   /* "host", object lock */
  gint port;     /* "port", object lock */
  gint fd;       /* the connection, -1 when none; set by start and stop */
  PmfPoll *poll; /* waits of the streaming thread; made flushing by unlock */
};

struct _PmfTCPClientSrcClass {
  PmfPushSrcClass parent_class;
};

GType pmf_tcp_client_src_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(pmf_tcp_client_src_debug);

G_END_DECLS
