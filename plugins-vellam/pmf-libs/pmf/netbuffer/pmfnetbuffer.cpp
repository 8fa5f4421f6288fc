// The network buffer and its addresses.

#include <pmf/netbuffer/pmfnetbuffer.h>

#include <cstring>

// Registers a buffer subtype that carries two tagged addresses, and gives the functions that fill
// and read such an address. The type tag ties them together: each setter writes tag, union member
// and port, and each getter reads the union only when the tag names its own family.
G_DEFINE_TYPE(PmfNetBuffer, pmf_netbuffer, PMF_TYPE_BUFFER)

static void pmf_netbuffer_class_init(PmfNetBufferClass *) {}

static void pmf_netbuffer_init(PmfNetBuffer *buffer) {
  // Zero is PMF_NET_TYPE_UNKNOWN, so both family getters return FALSE on a new buffer's addresses
  // until a setter has run.
  std::memset(&buffer->from, 0, sizeof buffer->from);
  std::memset(&buffer->to, 0, sizeof buffer->to);
}

PmfNetBuffer *pmf_netbuffer_new(void) {
  return reinterpret_cast<PmfNetBuffer *>(pmf_mini_object_new(PMF_TYPE_NETBUFFER));
}

void pmf_netaddress_set_ip4_address(PmfNetAddress *naddr, guint32 address, guint16 port) {
  g_return_if_fail(naddr != NULL);
  naddr->type = PMF_NET_TYPE_IP4;
  naddr->address.ip4 = address;
  naddr->port = port;
}

void pmf_netaddress_set_ip6_address(PmfNetAddress *naddr, const guint8 address[16], guint16 port) {
  g_return_if_fail(naddr != NULL);
  naddr->type = PMF_NET_TYPE_IP6;
  std::memcpy(naddr->address.ip6, address, 16);
  naddr->port = port;
}

PmfNetType pmf_netaddress_get_net_type(const PmfNetAddress *naddr) {
  g_return_val_if_fail(naddr != NULL, PMF_NET_TYPE_UNKNOWN);
  return naddr->type;
}

gboolean pmf_netaddress_get_ip4_address(const PmfNetAddress *naddr, guint32 *address,
                                        guint16 *port) {
  g_return_val_if_fail(naddr != NULL, FALSE);
  if (naddr->type != PMF_NET_TYPE_IP4)
    return FALSE;
  // Either output may be NULL when the caller needs only the other; on the FALSE path neither is
  // written.
  if (address)
    *address = naddr->address.ip4;
  if (port)
    *port = naddr->port;
  return TRUE;
}

gboolean pmf_netaddress_get_ip6_address(const PmfNetAddress *naddr, guint8 address[16],
                                        guint16 *port) {
  g_return_val_if_fail(naddr != NULL, FALSE);
  if (naddr->type != PMF_NET_TYPE_IP6)
    return FALSE;
  if (address)
    std::memcpy(address, naddr->address.ip6, 16);
  if (port)
    *port = naddr->port;
  return TRUE;
}
