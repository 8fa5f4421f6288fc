/* The network functions the udp module's elements share: "udp://" URIs with IPv4 or bracketed
 * IPv6 hosts, address resolution for datagram sockets, socket address sizes, and the
 * multicast and hop-limit options for IPv4 and IPv6 alike. None keeps state. The socket
 * functions fail as the system does: a negative result, with errno EAFNOSUPPORT for a family
 * other than IPv4 and IPv6. */
#pragma once

#include <pmf/pmf.h>
#include <sys/socket.h>

G_BEGIN_DECLS

typedef struct {
  gchar *host;      /* host name or address text, without brackets; owned */
  gint port;        /* -1 when not set */
  gboolean is_ipv6; /* the host is an IPv6 address, printed in brackets */
} PmfUDPUri;

/* 16 for AF_INET, 28 for AF_INET6, sizeof (struct sockaddr_storage) otherwise. */
int pmf_udp_get_sockaddr_length(struct sockaddr_storage *addr);
/* Resolves |hostname| (and |port|, -1: none) for a datagram socket into |addr|: 0, or a
 * negative resolver error (EAI_ADDRFAMILY when no IPv4 or IPv6 address came back). */
int pmf_udp_get_addr(const char *hostname, int port, struct sockaddr_storage *addr);
int pmf_udp_set_loop(int sockfd, guint16 ss_family, gboolean loop);
int pmf_udp_set_ttl(int sockfd, guint16 ss_family, int ttl, gboolean is_multicast);
/* Joins the group |addr| on the interface |iface| (NULL: the system's choice). */
int pmf_udp_join_group(int sockfd, struct sockaddr_storage *addr, gchar *iface);
int pmf_udp_leave_group(int sockfd, struct sockaddr_storage *addr);
/* 1 for a multicast address, 0 for another, -1 for another family. */
int pmf_udp_is_multicast(struct sockaddr_storage *addr);

void pmf_udp_uri_init(PmfUDPUri *uri, const gchar *host, gint port);
int pmf_udp_uri_update(PmfUDPUri *uri, const gchar *host, gint port);
/* Parses |uristr| into |uri|: 0, or -1 (|uri| unchanged) for another protocol or a
 * bracketed host without its "]". */
int pmf_udp_parse_uri(const gchar *uristr, PmfUDPUri *uri);
/* "udp://host:port", the host in brackets when IPv6 (g_free it). */
gchar *pmf_udp_uri_string(PmfUDPUri *uri);
void pmf_udp_uri_free(PmfUDPUri *uri);

/* The module's category for these functions, created by its init. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_udp_debug);

G_END_DECLS
