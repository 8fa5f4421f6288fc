/* PmfDCCPClientSrc: a live source that connects to a DCCP server and makes one buffer of each
 * message it receives, stamped on arrival; or reads a connected socket the application gives
 * through "sockfd". Factory name "dccpclientsrc". */
#pragma once

#include <pmf/base/pmfpushsrc.h>

#include "plugins-teskor/pmf/dccp/pmfdccp.h"

G_BEGIN_DECLS

#define PMF_TYPE_DCCP_CLIENT_SRC (pmf_dccp_client_src_get_type())
#define PMF_DCCP_CLIENT_SRC(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_DCCP_CLIENT_SRC, PmfDCCPClientSrc))

typedef struct _PmfDCCPClientSrc PmfDCCPClientSrc;
typedef struct _PmfDCCPClientSrcClass PmfDCCPClientSrcClass;

/* The properties are set before start; the socket belongs to the streaming thread between
 * start and stop. */
struct _PmfDCCPClientSrc {
  PmfPushSrc element;

  /*< private >*/
  gint port;
  gchar *host;
  struct sockaddr_in server_sin;
  gint sock_fd;    /* -1 when none */
  gboolean closed; /* close the socket at stop */
  PmfCaps *caps;
  guint8 ccid;
};

struct _PmfDCCPClientSrcClass {
  PmfPushSrcClass parent_class;

  /* class handler of "connected" */
  void (*connected)(PmfElement *element, gint fd);
};

GType pmf_dccp_client_src_get_type(void);

G_END_DECLS
