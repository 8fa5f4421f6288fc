/* The RTSP server's client side: a client serves one connection, answering its requests from
 * the server's main context with the state of the request it is answering. The sessions and
 * medias the state names are those of the connection. */
#pragma once

#include <glib-object.h>
#include <pmf/rtsp-server/rtsp-media-factory.h>
#include <pmf/rtsp-server/rtsp-media.h>
#include <pmf/rtsp/pmfrtspmessage.h>
#include <pmf/rtsp/pmfrtspurl.h>

G_BEGIN_DECLS

typedef struct _PmfRTSPClient PmfRTSPClient;
typedef struct _PmfRTSPSession PmfRTSPSession;
typedef struct _PmfRTSPSessionMedia PmfRTSPSessionMedia;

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
