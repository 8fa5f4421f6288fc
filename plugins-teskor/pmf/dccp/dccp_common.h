// What the DCCP elements share: connecting a client and opening a server socket through the
// socket layer, the properties they all have, the "connected" signal, and the sources'
// reading of a message into a buffer with the "caps".
#pragma once

#include <pmf/base/pmfpushsrc.h>

#include <netinet/in.h>

namespace pmf::dccp {

// A client's connection: resolves |host|, creates the socket into |*fd|, requests |ccid| and
// connects to |port|, filling |*sin|. On failure the socket is closed again (|*fd| -1).
bool connect_client(PmfElement *element, const gchar *host, gint port, guint8 ccid,
                    struct sockaddr_in *sin, gint *fd);
// A server's listening socket into |*fd|: reusable, bound to the wildcard address and |port|
// (|*sin|), |ccid| requested, listening. On failure |*fd| is -1 again.
bool open_server(PmfElement *element, gint port, guint8 ccid, struct sockaddr_in *sin, gint *fd);

// Installs "connected" on the class of type |type| whose class record holds its handler at
// |class_offset|; returns the signal id.
guint install_connected_signal(GType type, guint class_offset);

// Stores |value| (may hold none) as the caps in |*slot| and on the source pad of |src|.
void set_caps_property(PmfBaseSrc *src, PmfCaps **slot, const GValue *value);

// Reads the next message of |fd| into |*buf|, with |caps| on it unless they are ANY.
PmfFlowReturn create_from(PmfElement *element, int fd, PmfCaps *caps, PmfBuffer **buf);

// A live source in time, stamping its buffers.
void init_live_source(PmfBaseSrc *src);

// The "ccid" and "caps" parameter specifications, and "port" with |blurb|.
GParamSpec *ccid_param();
GParamSpec *caps_param();
GParamSpec *port_param(const char *blurb);

}  // namespace pmf::dccp
