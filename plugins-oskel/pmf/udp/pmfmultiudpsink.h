/* PmfMultiUDPSink: sends each buffer as one datagram to every client of a list: "clients"
 * ("host:port,...", an IPv6 host in brackets), or the actions "add", "remove" (host, port) and
 * "clear"; "get-stats" tells bytes and packets sent and the times a client joined and left.
 * "client-added" and "client-removed" tell of changes. The datagrams leave from "sockfd" when
 * set (the sink neither makes nor closes it), else from sockets of its own with the hop limit
 * "ttl", and "ttl-mc" and "loop" for multicast clients. Factory name "multiudpsink". */
#pragma once

#include <pmf/base/pmfbasesink.h>

G_BEGIN_DECLS

#define PMF_TYPE_MULTIUDPSINK (pmf_multiudpsink_get_type())
#define PMF_MULTIUDPSINK(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_MULTIUDPSINK, PmfMultiUDPSink))

typedef struct _PmfMultiUDPSink PmfMultiUDPSink;
typedef struct _PmfMultiUDPSinkClass PmfMultiUDPSinkClass;
typedef struct _PmfMultiUDPSinkPrivate PmfMultiUDPSinkPrivate;

struct _PmfMultiUDPSink {
  PmfBaseSink parent;

  /*< private >*/
  PmfMultiUDPSinkPrivate *priv;
};

struct _PmfMultiUDPSinkClass {
  PmfBaseSinkClass parent_class;

  /* actions */
  void (*add)(PmfMultiUDPSink *sink, const gchar *host, gint port);
  void (*remove)(PmfMultiUDPSink *sink, const gchar *host, gint port);
  void (*clear)(PmfMultiUDPSink *sink);
  GValueArray *(*get_stats)(PmfMultiUDPSink *sink, const gchar *host, gint port);

  /* signals */
  void (*client_added)(PmfMultiUDPSink *sink, const gchar *host, gint port);
  void (*client_removed)(PmfMultiUDPSink *sink, const gchar *host, gint port);
};

GType pmf_multiudpsink_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(pmf_multiudpsink_debug);

G_END_DECLS
