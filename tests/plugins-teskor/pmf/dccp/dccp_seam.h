// Socket operations for the dccp module's tests on a kernel without DCCP: a DCCP socket is a
// message-preserving AF_UNIX SOCK_SEQPACKET socket, its IPv4 address an abstract name made of
// the port; the DCCP options answer CCIDs 2 and 3 and a packet size the test chooses; FIONREAD
// gives the next message's size, as DCCP does; sends can be made to fail with EAGAIN.
#pragma once

#include <vector>

#include "plugins-teskor/pmf/dccp/pmfdccp.h"

namespace pmf::dccp::test {

// While alive, the socket layer uses the seam.
class DccpSeam {
 public:
  DccpSeam();
  ~DccpSeam();
  DccpSeam(const DccpSeam &) = delete;
  DccpSeam &operator=(const DccpSeam &) = delete;

  // The packet size the option query answers; -1 makes the query fail.
  static void set_packet_size(int size);
  // The next |count| sends fail with EAGAIN.
  static void inject_eagain(int count);
  // How many sends failed with EAGAIN so far.
  static int eagain_given();
  // A port no other test of this process uses.
  static int next_port();

  // A seam socket (the layer's own kind) listening on |port|, or connected to it.
  static int listening_socket(int port);
  static int connected_socket(int port);

 private:
  const PmfDccpSocketOps *previous_;
};

}  // namespace pmf::dccp::test
