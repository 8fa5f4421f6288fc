/* PmfDynUDPSink: sends each network buffer as one datagram to the address it names: its "to"
 * address, or, when it has only a "from" (a datagram straight from udpsrc), back to its
 * sender. Other buffers are dropped with a warning. The datagrams leave from "sockfd" when set
 * (the sink neither makes nor closes it), else from sockets of its own. Factory name
 * "dynudpsink". */
#pragma once

#include <pmf/base/pmfbasesink.h>

G_BEGIN_DECLS

#define PMF_TYPE_DYNUDPSINK (pmf_dynudpsink_get_type())
#define PMF_DYNUDPSINK(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_DYNUDPSINK, PmfDynUDPSink))

typedef struct _PmfDynUDPSink PmfDynUDPSink;
typedef struct _PmfDynUDPSinkClass PmfDynUDPSinkClass;

struct _PmfDynUDPSink {
  PmfBaseSink parent;

  /*< private >*/
  gint sockfd; /* "sockfd", object lock */
  /* The sockets datagrams leave from, -1 when none (IPv4, IPv6), and whether the sink made
   * them; set by start and stop. */
  gint sock4;
  gint sock6;
  gboolean own_sockets;
};

struct _PmfDynUDPSinkClass {
  PmfBaseSinkClass parent_class;
};

GType pmf_dynudpsink_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(pmf_dynudpsink_debug);

G_END_DECLS
