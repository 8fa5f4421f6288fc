/* PmfNetBuffer: a buffer that came from, or goes to, the network, with the addresses of the
 * sender and the receiver. Network sources make them for each datagram; elements that do
 * not know the type see an ordinary buffer. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

typedef enum {
  PMF_NET_TYPE_UNKNOWN,
  PMF_NET_TYPE_IP4,
  PMF_NET_TYPE_IP6,
} PmfNetType;

/* An IPv4 or IPv6 address with a port, both in network byte order. */
typedef struct {
  PmfNetType type;
  union {
    guint8 ip6[16];
    guint32 ip4;
  } address;
  guint16 port;
  /*< private >*/
  gpointer _pmf_reserved[4];
} PmfNetAddress;

typedef struct _PmfNetBuffer PmfNetBuffer;
typedef struct _PmfNetBufferClass PmfNetBufferClass;

#define PMF_TYPE_NETBUFFER (pmf_netbuffer_get_type())
#define PMF_IS_NETBUFFER(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_NETBUFFER))
#define PMF_NETBUFFER(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_NETBUFFER, PmfNetBuffer))

struct _PmfNetBuffer {
  PmfBuffer buffer;

  PmfNetAddress from;
  PmfNetAddress to;

  /*< private >*/
  gpointer _pmf_reserved[4];
};

struct _PmfNetBufferClass {
  PmfBufferClass buffer_class;
};

/* The type, registered once; any thread. */
GType pmf_netbuffer_get_type(void);

/* A new, empty network buffer (transfer full) with unknown addresses. */
PmfNetBuffer *pmf_netbuffer_new(void);

void pmf_netaddress_set_ip4_address(PmfNetAddress *naddr, guint32 address, guint16 port);
void pmf_netaddress_set_ip6_address(PmfNetAddress *naddr, const guint8 address[16], guint16 port);
PmfNetType pmf_netaddress_get_net_type(const PmfNetAddress *naddr);
/* FALSE when |naddr| is not of that family. */
gboolean pmf_netaddress_get_ip4_address(const PmfNetAddress *naddr, guint32 *address,
                                        guint16 *port);
gboolean pmf_netaddress_get_ip6_address(const PmfNetAddress *naddr, guint8 address[16],
                                        guint16 *port);

G_END_DECLS
