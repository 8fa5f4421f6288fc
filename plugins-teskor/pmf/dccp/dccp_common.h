// What the DCCP elements share: connecting a client and opening a server socket through the
// socket layer, the properties they all have (their specifications, setting and reading them),
// the "connected" signal, and the sources' reading of a message into a buffer with the "caps".
#pragma once

#include <pmf/base/pmfpushsrc.h>

#include <netinet/in.h>

namespace pmf::dccp {

// The host the clients connect to unless told otherwise.
inline constexpr const char *kDefaultHost = "127.0.0.1";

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

// The instance fields behind the properties the DCCP elements share, by property name: "port",
// "host", "sockfd", "close-socket", "ccid" and, on the sources, "caps". A field the element
// does not have is null.
struct SharedFields {
  gint *port;
  gchar **host;
  gint *sock_fd;
  gboolean *closed;
  guint8 *ccid;
  PmfCaps **caps;  // set on the source pad of the element too
};

// Sets the shared property |pspec| names from |value|; false when it is not one of them.
bool set_shared_property(PmfElement *element, const SharedFields &fields, const GParamSpec *pspec,
                         const GValue *value);
// Reads the shared property |pspec| names into |value|; false when it is not one of them.
bool get_shared_property(const SharedFields &fields, const GParamSpec *pspec, GValue *value);

// Reads the next message of |fd| into |*buf|, with |caps| on it unless they are ANY.
PmfFlowReturn create_from(PmfElement *element, int fd, PmfCaps *caps, PmfBuffer **buf);

// A live source in time, stamping its buffers.
void init_live_source(PmfBaseSrc *src);

// The "ccid" and "caps" parameter specifications, and "port", "host", "sockfd" and
// "close-socket" with the element's own texts.
GParamSpec *ccid_param();
GParamSpec *caps_param();
GParamSpec *port_param(const char *blurb);
GParamSpec *host_param(const char *blurb);
GParamSpec *sockfd_param(const char *blurb);
GParamSpec *close_socket_param(const char *nick, const char *blurb);

}  // namespace pmf::dccp
