/* PmfRTSPServer: listens for RTSP clients on a TCP port and serves each connection from a
 * main context: OPTIONS, SET_PARAMETER and GET_PARAMETER (through the parameter handlers),
 * and DESCRIBE, SETUP, PLAY and TEARDOWN of the paths of its media mapping (404 for a path the
 * mapping does not know). A client's media is made from the path's factory and described by
 * SDP; its streams go as RTP interleaved on the RTSP connection ("RTP/AVP/TCP"). A SETUP
 * that offers only UDP is answered 461 Unsupported Transport.
 *
 * Threads: the set-up functions from the application thread; the clients are served by the
 * main context the server is attached to. */
#pragma once

#include <glib-object.h>
#include <pmf/rtsp-server/rtsp-media-mapping.h>

G_BEGIN_DECLS

#define PMF_TYPE_RTSP_SERVER (pmf_rtsp_server_get_type())
#define PMF_RTSP_SERVER(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_RTSP_SERVER, PmfRTSPServer))
#define PMF_IS_RTSP_SERVER(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_RTSP_SERVER))

typedef struct _PmfRTSPServer PmfRTSPServer;
typedef struct _PmfRTSPServerClass PmfRTSPServerClass;

struct _PmfRTSPServer {
  GObject parent;

  /*< private >*/
  gpointer priv;
};

struct _PmfRTSPServerClass {
  GObjectClass parent_class;
};

GType pmf_rtsp_server_get_type(void);

/* A server for "address" 0.0.0.0 and "service" "8554" (transfer full). */
PmfRTSPServer *pmf_rtsp_server_new(void);
/* The address and the port ("0" picks a free one) to listen on; before attaching. */
void pmf_rtsp_server_set_address(PmfRTSPServer *server, const gchar *address);
void pmf_rtsp_server_set_service(PmfRTSPServer *server, const gchar *service);
/* The mapping of paths to media factories (transfer full). */
PmfRTSPMediaMapping *pmf_rtsp_server_get_media_mapping(PmfRTSPServer *server);
/* Starts listening and serves clients from |context| (NULL: the default one); the id of the
 * listening source in |context|, or 0 when the server cannot listen. */
guint pmf_rtsp_server_attach(PmfRTSPServer *server, GMainContext *context);
/* The port the server listens on once attached, else 0. */
gint pmf_rtsp_server_get_bound_port(PmfRTSPServer *server);

G_END_DECLS
