/* PmfTCPServerSrc: listens on "host":"port" ("port" 0: a free one, read back in
 * "current-port") at start, accepts one client when data is first wanted and pushes what it
 * sends, as it arrives, until it closes the connection (end of stream). Stopping ends a wait
 * for the client or for its data. Factory name "tcpserversrc". */
#pragma once

#include <pmf/base/pmfpushsrc.h>
#include <pmf/pmfpoll.h>

G_BEGIN_DECLS

#define PMF_TYPE_TCP_SERVER_SRC (pmf_tcp_server_src_get_type())
#define PMF_TCP_SERVER_SRC(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_TCP_SERVER_SRC, PmfTCPServerSrc))

typedef struct _PmfTCPServerSrc PmfTCPServerSrc;
typedef struct _PmfTCPServerSrcClass PmfTCPServerSrcClass;

struct _PmfTCPServerSrc {
  PmfPushSrc parent;

  /*< private >*/
  gchar *host;       /* "host", object lock */
  gint port;         /* "port", object lock */
  gint current_port; /* "current-port": the port listened on, 0 when not listening; atomic */
  gint listen_fd;    /* -1 when none; set by start and stop */
  gint fd;           /* the client, -1 when none; the streaming thread, then stop */
  PmfPoll *poll;     /* waits of the streaming thread; made flushing by unlock */
};

struct _PmfTCPServerSrcClass {
  PmfPushSrcClass parent_class;
};

GType pmf_tcp_server_src_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(pmf_tcp_server_src_debug);

G_END_DECLS
