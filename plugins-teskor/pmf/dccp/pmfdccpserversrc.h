/* PmfDCCPServerSrc: a live source that listens on a DCCP port, accepts one client (the state
 * change to PAUSED waits for it) and makes one buffer of each message the client sends; or
 * reads a connected client socket the application gives through "sockfd". Factory name
 * "dccpserversrc". */
#pragma once

#include <pmf/base/pmfpushsrc.h>

#include "plugins-teskor/pmf/dccp/pmfdccp.h"

G_BEGIN_DECLS

#define PMF_TYPE_DCCP_SERVER_SRC (pmf_dccp_server_src_get_type())
#define PMF_DCCP_SERVER_SRC(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_DCCP_SERVER_SRC, PmfDCCPServerSrc))

typedef struct _PmfDCCPServerSrc PmfDCCPServerSrc;
typedef struct _PmfDCCPServerSrcClass PmfDCCPServerSrcClass;

/* As the client source's. */
struct _PmfDCCPServerSrc {
  PmfPushSrc element;

  /*< private >*/
  gint port;
  struct sockaddr_in server_sin;
  gint sock_fd; /* the listening socket, -1 when none */
  gboolean closed;
  PmfCaps *caps;
  guint8 ccid;
  gint client_sock_fd; /* -1 when none */
};

struct _PmfDCCPServerSrcClass {
  PmfPushSrcClass parent_class;

  void (*connected)(PmfElement *element, gint fd);
};

GType pmf_dccp_server_src_get_type(void);

G_END_DECLS
