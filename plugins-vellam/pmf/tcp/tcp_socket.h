/* The tcp module's socket layer: resolving, connecting, listening, accepting, reading and
 * writing TCP streams for its elements. Every wait goes through a PmfPoll that the calling
 * element owns, so that setting that set flushing (the element's unlock) ends a wait at once.
 * Errors are posted on the calling element; nothing here keeps state. */
#pragma once

#include <sys/socket.h>

#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>
#include <pmf/pmfpoll.h>

#include <vector>

namespace pmf::tcp {

inline constexpr const char *kDefaultHost = "localhost";
inline constexpr gint kDefaultPort = 4953;

// Resolves |host| and |port| for a stream socket into |addr| (|*len| its size): 0, or the
// resolver's error code (gai_strerror).
int resolve(const char *host, int port, struct sockaddr_storage *addr, socklen_t *len);

// A socket connected to |host|:|port|, or -1 (an error posted).
int connect_to(PmfElement *element, const char *host, int port);
// A socket listening on |host|:|port| (0: a free port), or -1 (an error posted). |*bound_port|
// is the port it listens on.
int listen_on(PmfElement *element, const char *host, int port, int *bound_port);

// Waits on |poll| (holding |fd| only) until |fd| can be read (|write| false) or written:
// true, or false when the set is flushing (errno EBUSY) or failed (errno set).
bool wait_for(PmfPoll *poll, int fd, bool write);

// Accepts one client of |listen_fd|, waiting on |poll|: its descriptor, or -1 with errno
// EBUSY when the set was made flushing, or another errno on a failure.
int accept_client(PmfPoll *poll, int listen_fd);

// What can be read from |fd| now, waiting on |poll| for some: OK with a new buffer,
// UNEXPECTED when the peer closed, WRONG_STATE when flushing, ERROR (posted) otherwise.
PmfFlowReturn read_buffer(PmfElement *element, PmfPoll *poll, int fd, PmfBuffer **buffer);

// All of |size| bytes to |fd|, waiting on |poll| for room: OK, WRONG_STATE when flushing,
// ERROR (posted) otherwise.
PmfFlowReturn write_all(PmfElement *element, PmfPoll *poll, int fd, const guint8 *data, gsize size);

// One non-blocking send (write for descriptors that are not sockets), never raising SIGPIPE:
// what write(2) answers.
ssize_t send_some(int fd, const guint8 *data, gsize size);

// The "streamheader" buffers of |caps| (an array of buffer values), in order; none when the
// caps have no such field.
std::vector<MiniObjectRef<PmfBuffer>> streamheaders_of(const PmfCaps *caps);

}  // namespace pmf::tcp

PMF_DEBUG_CATEGORY_EXTERN(tcp_debug);
