/* PmfUDPSink: sends each buffer as one UDP datagram to "host" and "port" (a buffer list: each
 * group as one datagram), synchronised to the clock as the base sink's "sync" says. A
 * multicast host gets the "ttl-mc" hop limit and its own datagrams looped back when "loop" is
 * set. Factory name "udpsink". */
#pragma once

#include <pmf/base/pmfbasesink.h>

#include "plugins-oskel/pmf/udp/pmfudpnetutils.h"

G_BEGIN_DECLS

#define PMF_TYPE_UDPSINK (pmf_udpsink_get_type())
#define PMF_UDPSINK(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_UDPSINK, PmfUDPSink))

typedef struct _PmfUDPSink PmfUDPSink;
typedef struct _PmfUDPSinkClass PmfUDPSinkClass;

/* The properties are guarded by the object lock; the socket and the destination belong to the
 * streaming thread between start and stop. */
struct _PmfUDPSink {
  PmfBaseSink parent;

  /*< private >*/
  PmfUDPUri uri; /* "host" and "port" */
  gint ttl_mc;   /* "ttl-mc" */
  gboolean loop; /* "loop" */
  gint sock;     /* -1 when none */
  struct sockaddr_storage dest;
};

struct _PmfUDPSinkClass {
  PmfBaseSinkClass parent_class;
};

GType pmf_udpsink_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(pmf_udpsink_debug);

G_END_DECLS
