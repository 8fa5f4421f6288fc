/* PmfUDPSrc: a live source of UDP datagrams, one buffer (a PmfNetBuffer with the sender's
 * address) per datagram, stamped on arrival. It listens on "port" at "multicast-group" (an
 * address of this host, or a multicast group it joins on "multicast-iface"), or where "uri"
 * says; "caps" go on every buffer. A "port" of 0 binds a free port, which the property then
 * reads. It is the URI handler of "udp" sources; a URI it cannot listen on (no host, a port
 * that is no number from 0 to 65535, text it cannot read) is refused, the URI it has kept,
 * with a GLib warning when set as "uri". Factory name "udpsrc". */
#pragma once

#include <pmf/base/pmfpushsrc.h>

#include "plugins-oskel/pmf/udp/pmfudpnetutils.h"

G_BEGIN_DECLS

#define PMF_TYPE_UDPSRC (pmf_udpsrc_get_type())
#define PMF_UDPSRC(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_UDPSRC, PmfUDPSrc))

typedef struct _PmfUDPSrc PmfUDPSrc;
typedef struct _PmfUDPSrcClass PmfUDPSrcClass;

/* The properties are guarded by the object lock; the sockets belong to the streaming thread
 * between start and stop. */
struct _PmfUDPSrc {
  PmfPushSrc parent;

  /*< private >*/
  PmfUDPUri uri;                  /* multicast-group and port */
  gchar *multi_iface;             /* "multicast-iface", or NULL */
  PmfCaps *caps;                  /* "caps", or NULL */
  gboolean reuse;                 /* "reuse": SO_REUSEADDR */
  gint sock;                      /* the bound socket, -1 when none */
  gint control[2];                /* wakes a waiting create: unlock writes, unlock_stop drains */
  struct sockaddr_storage myaddr; /* where the socket is bound */
  gboolean joined;                /* the socket joined the group of myaddr */
};

struct _PmfUDPSrcClass {
  PmfPushSrcClass parent_class;
};

GType pmf_udpsrc_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(pmf_udpsrc_debug);

G_END_DECLS
