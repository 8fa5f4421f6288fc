// Sending datagrams, shared by the udp module's sinks: one buffer as one datagram, and the
// socket address of a network buffer's address.
#pragma once

#include <sys/socket.h>

#include <pmf/netbuffer/pmfnetbuffer.h>
#include <pmf/pmf.h>

namespace pmf::udp {

// |buffer|'s bytes as one datagram from |fd| to |dest|: true, or false with errno set. A send
// interrupted by a signal is made again.
bool send_datagram(int fd, PmfBuffer *buffer, const struct sockaddr_storage &dest);

// |addr| as a socket address: false for an address of no known type.
bool sockaddr_from_netaddress(const PmfNetAddress *addr, struct sockaddr_storage *out);

}  // namespace pmf::udp
