/* The RTSP server's client side: the state of the request a client is answering. The client
 * object that serves a connection, and the session and media objects the state names, are not
 * built yet; the parameter handlers work on the state alone. */
#pragma once

#include <glib-object.h>
#include <pmf/rtsp-server/rtsp-media-factory.h>
#include <pmf/rtsp/pmfrtspmessage.h>
#include <pmf/rtsp/pmfrtspurl.h>

G_BEGIN_DECLS

typedef struct _PmfRTSPClient PmfRTSPClient;
typedef struct _PmfRTSPSession PmfRTSPSession;
typedef struct _PmfRTSPSessionMedia PmfRTSPSessionMedia;
typedef struct _PmfRTSPMedia PmfRTSPMedia;

typedef struct {
  PmfRTSPMessage *request;
  PmfRTSPUrl *uri;
  PmfRTSPMethod method;
  PmfRTSPSession *session;
  PmfRTSPSessionMedia *sessmedia;
  PmfRTSPMediaFactory *factory;
  PmfRTSPMedia *media;
  PmfRTSPMessage *response;
} PmfRTSPClientState;

G_END_DECLS
