// The dccp module's socket layer.

#include "plugins-teskor/pmf/dccp/pmfdccp.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

// Wraps the IPv4 DCCP socket calls and turns their failures into posted errors, log lines and
// return codes. The socket calls go through ops(), which reads one atomic pointer to a table,
// while host names go straight to the C library's resolver. A server creates a socket, binds,
// listens and accepts; a client creates one and connects. After that, data is either read with
// pmf_dccp_read_buffer or sent with pmf_dccp_send_buffer, which needs the size found by
// pmf_dccp_get_max_packet_size.
PMF_DEBUG_CATEGORY(dccp_debug);
#define PMF_CAT_DEFAULT dccp_debug

namespace {

// ioctl takes variable arguments, so its address does not fit the table's fixed signature.
int system_fionread(int fd, int *count) {
  return ioctl(fd, FIONREAD, count);
}

int system_accept(int fd, struct sockaddr *addr, socklen_t *len) {
  return accept(fd, addr, len);
}

// The entries are positional and must keep the field order of PmfDccpSocketOps.
const PmfDccpSocketOps kSystemOps = {
    socket,          setsockopt, getsockopt, bind, listen,   system_accept, connect,
    system_fionread, recvmsg,    sendmsg,    poll, shutdown, close,
};

// Installing a table releases and reading it acquires, so a thread that sees a new table also sees
// the contents written before it was installed.
std::atomic<const PmfDccpSocketOps *> current_ops{&kSystemOps};

const PmfDccpSocketOps &ops() {
  return *current_ops.load(std::memory_order_acquire);
}

// Waits until |fd| has |events|, without a time limit; the poll's result.
int wait_for(int fd, short events) {
  struct pollfd pfd = {fd, events, 0};
  int ret;
  // A signal can interrupt the poll, which is then simply repeated. An error or hang-up on the
  // socket also ends the wait, though not asked for; the caller learns of it from its next call on
  // the socket.
  do {
    ret = ops().poll(&pfd, 1, -1);
  } while (ret < 0 && errno == EINTR);
  return ret;
}

}  // namespace

const PmfDccpSocketOps *pmf_dccp_set_socket_ops(const PmfDccpSocketOps *ops) {
  // Only the pointer is stored. The one returned can be passed in again later to restore the
  // former table.
  return current_ops.exchange(ops ? ops : &kSystemOps, std::memory_order_acq_rel);
}

const PmfDccpSocketOps *pmf_dccp_socket_ops(void) {
  return &ops();
}

// The caller frees the returned string with g_free; null means that an error has been posted.
gchar *pmf_dccp_host_to_ip(PmfElement *element, const gchar *host) {
  PMF_DEBUG_OBJECT(element, "resolving host %s", host);
  struct in_addr addr;
  // Numeric text needs no lookup and is returned as given, including short forms that inet_aton
  // accepts, such as "127.1".
  if (inet_aton(host, &addr)) {
    PMF_DEBUG_OBJECT(element, "resolved to IP %s", host);
    return g_strdup(host);
  }
  // The resolver's reentrant form, with room for a host's aliases and addresses.
  struct hostent entry, *result = nullptr;
  char scratch[8192];
  int herr = 0;
  // A lookup that finds nothing may still return 0, with a null result, so both are tested.
  if (gethostbyname_r(host, &entry, scratch, sizeof scratch, &result, &herr) != 0 || !result) {
    PMF_ELEMENT_ERROR(element, RESOURCE, NOT_FOUND, (NULL),
                      ("Could not find IP address for host \"%s\".", host));
    return nullptr;
  }
  // The address is read below as four bytes of IPv4, so another family must not get past here.
  if (result->h_addrtype != AF_INET) {
    PMF_ELEMENT_ERROR(element, RESOURCE, NOT_FOUND, (NULL),
                      ("host \"%s\" is not an IP host", host));
    return nullptr;
  }
  char text[INET_ADDRSTRLEN];
  inet_ntop(AF_INET, result->h_addr_list[0], text, sizeof text);
  return g_strdup(text);
}

gint pmf_dccp_create_new_socket(PmfElement *element) {
  const int fd = ops().socket(AF_INET, PMF_SOCK_DCCP, PMF_IPPROTO_DCCP);
  if (fd < 0)
    PMF_ELEMENT_ERROR(element, RESOURCE, OPEN_READ, (NULL),
                      ("system error: %s", g_strerror(errno)));
  return fd;
}

gboolean pmf_dccp_make_address_reusable(PmfElement *element, int socket) {
  const int on = 1;
  // Has to be set before the bind it is meant to influence.
  if (ops().setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) < 0) {
    PMF_ELEMENT_ERROR(element, RESOURCE, SETTINGS, (NULL),
                      ("Could not setsockopt: %s", g_strerror(errno)));
    return FALSE;
  }
  return TRUE;
}

gboolean pmf_dccp_bind_server_socket(PmfElement *element, int server_sock_fd,
                                     struct sockaddr_in server_sin) {
  PMF_DEBUG_OBJECT(element, "Binding server socket to address.");
  // The address is the function's own copy, with the port in network byte order; ntohs is needed
  // only for the message.
  if (ops().bind(server_sock_fd, reinterpret_cast<struct sockaddr *>(&server_sin),
                 sizeof server_sin) < 0) {
    PMF_ELEMENT_ERROR(
        element, RESOURCE, OPEN_READ, (NULL),
        ("Bind on port %d failed: %s", ntohs(server_sin.sin_port), g_strerror(errno)));
    return FALSE;
  }
  return TRUE;
}

gboolean pmf_dccp_listen_server_socket(PmfElement *element, int server_sock_fd) {
  constexpr int kBacklog = 5;
  PMF_DEBUG_OBJECT(element, "Listening on server socket %d with queue of %d", server_sock_fd,
                   kBacklog);
  if (ops().listen(server_sock_fd, kBacklog) < 0) {
    PMF_ELEMENT_ERROR(element, RESOURCE, OPEN_READ, (NULL),
                      ("Could not listen on server socket: %s", g_strerror(errno)));
    return FALSE;
  }
  PMF_DEBUG_OBJECT(element, "Listened on server socket %d, returning from connection setup",
                   server_sock_fd);
  return TRUE;
}

gint pmf_dccp_server_wait_connections(PmfElement *element, int server_sock_fd) {
  // The peer's address is not requested, hence the fixed text in the log line below. On a blocking
  // socket this waits until a client arrives.
  const int fd = ops().accept(server_sock_fd, nullptr, nullptr);
  if (fd < 0) {
    const int err = errno;
    PMF_ELEMENT_ERROR(element, RESOURCE, OPEN_WRITE, (NULL),
                      ("Could not accept client on server socket %d: %s (%d)", server_sock_fd,
                       g_strerror(err), err));
    return -1;
  }
  PMF_DEBUG_OBJECT(element, "Added new client ip %s with fd %d.", "(not asked)", fd);
  return fd;
}

gboolean pmf_dccp_connect_to_server(PmfElement *element, struct sockaddr_in server_sin,
                                    int sock_fd) {
  PMF_DEBUG_OBJECT(element, "connecting to server");
  if (ops().connect(sock_fd, reinterpret_cast<struct sockaddr *>(&server_sin), sizeof server_sin) ==
      0)
    return TRUE;
  // Kept before inet_ntop and the error macros run, as they may change errno.
  const int err = errno;
  char text[INET_ADDRSTRLEN];
  inet_ntop(AF_INET, &server_sin.sin_addr, text, sizeof text);
  if (err == ECONNREFUSED) {
    PMF_ELEMENT_ERROR(element, RESOURCE, OPEN_WRITE,
                      ("Connection to %s:%d refused.", text, ntohs(server_sin.sin_port)), (NULL));
  } else {
    PMF_ELEMENT_ERROR(
        element, RESOURCE, OPEN_READ, (NULL),
        ("Connect to %s:%d failed: %s", text, ntohs(server_sin.sin_port), g_strerror(err)));
  }
  // The socket stays open after a failure; closing it is left to the caller.
  return FALSE;
}

gboolean pmf_dccp_set_ccid(PmfElement *element, int sock_fd, guint8 ccid) {
  guint8 ccids[4];
  socklen_t len = sizeof ccids;
  // Fills the array with one byte per available CCID and sets |len| to the bytes used. With {2, 3}
  // and a length of 2, CCID 3 is found and CCID 4 is refused before any attempt to set it.
  if (ops().getsockopt(sock_fd, PMF_SOL_DCCP, PMF_DCCP_SOCKOPT_AVAILABLE_CCIDS, ccids, &len) < 0) {
    PMF_ERROR_OBJECT(element, "Can not determine available CCIDs");
    return FALSE;
  }
  // Keeps the search inside the array whatever length is reported.
  const guint8 *end = ccids + std::min<socklen_t>(len, sizeof ccids);
  if (std::find(static_cast<const guint8 *>(ccids), end, ccid) == end) {
    PMF_ERROR_OBJECT(element, "CCID specified is not supported");
    return FALSE;
  }
  if (ops().setsockopt(sock_fd, PMF_SOL_DCCP, PMF_DCCP_SOCKOPT_CCID, &ccid, sizeof ccid) < 0) {
    PMF_ERROR_OBJECT(element, "Can not set CCID");
    return FALSE;
  }
  return TRUE;
}

gint pmf_dccp_get_max_packet_size(PmfElement *element, int sock) {
  int size = 0;
  socklen_t len = sizeof size;
  if (ops().getsockopt(sock, PMF_SOL_DCCP, PMF_DCCP_SOCKOPT_GET_CUR_MPS, &size, &len) < 0) {
    const int err = errno;
    PMF_ELEMENT_ERROR(element, RESOURCE, SETTINGS, (NULL),
                      ("Could not get current MTU %d: %s", err, g_strerror(err)));
    // Callers store this -1 as the packet size, and pmf_dccp_send_buffer recognises it.
    return -1;
  }
  PMF_DEBUG_OBJECT(element, "MTU: %d", size);
  return size;
}

PmfFlowReturn pmf_dccp_read_buffer(PmfElement *this_, int socket, PmfBuffer **buf) {
  *buf = nullptr;
  if (wait_for(socket, POLLIN) < 0) {
    PMF_ELEMENT_ERROR(this_, RESOURCE, READ, (NULL), ("select failed: %s", g_strerror(errno)));
    return PMF_FLOW_ERROR;
  }
  int readsize = 0;
  // The count sizes the buffer, so the message is read in a single call.
  if (ops().fionread(socket, &readsize) < 0) {
    PMF_ELEMENT_ERROR(this_, RESOURCE, READ, (NULL),
                      ("read FIONREAD value failed: %s", g_strerror(errno)));
    return PMF_FLOW_ERROR;
  }
  // The socket became ready with nothing to read: this is the end of the stream, not a failure.
  if (readsize <= 0) {
    PMF_DEBUG_OBJECT(this_, "Got EOS on socket stream");
    return PMF_FLOW_UNEXPECTED;
  }
  PmfBuffer *buffer = pmf_buffer_new_and_alloc(guint(readsize));
  struct iovec iov = {PMF_BUFFER_DATA(buffer), std::size_t(readsize)};
  struct msghdr msg;
  std::memset(&msg, 0, sizeof msg);
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  const ssize_t got = ops().recvmsg(socket, &msg, 0);
  // A count of 1200 followed by a read of 1000, or of -1, drops the buffer and leaves |*buf| null.
  if (got != readsize) {
    PMF_DEBUG_OBJECT(this_, "Error while reading data");
    pmf_buffer_unref(buffer);
    return PMF_FLOW_ERROR;
  }
  PMF_LOG_OBJECT(this_, "bytes read %li", long(got));
  PMF_LOG_OBJECT(this_, "returning buffer of size %d", PMF_BUFFER_SIZE(buffer));
  *buf = buffer;
  return PMF_FLOW_OK;
}

namespace {

// Sends |size| bytes at |data| in messages of at most |packet_size| bytes; the count sent.
// A send that would block waits until the socket takes data again.
std::size_t socket_write(int fd, const guint8 *data, std::size_t size, std::size_t packet_size,
                         int *error) {
  std::size_t written = 0;
  *error = 0;
  while (written < size) {
    // A buffer of 3000 bytes with packets of 1400 goes out as 1400, 1400 and 200. An empty buffer
    // never enters the loop and sends nothing.
    const std::size_t chunk = std::min(packet_size, size - written);
    struct iovec iov = {const_cast<guint8 *>(data + written), chunk};
    struct msghdr msg;
    std::memset(&msg, 0, sizeof msg);
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    // A peer that went away gives EPIPE here, not a signal that would end the process.
    const ssize_t sent = ops().sendmsg(fd, &msg, MSG_NOSIGNAL);
    // |written| has not moved, so the same chunk is tried again: at once after a signal, or when
    // the socket is writable again if it was full.
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      if (errno != EINTR && wait_for(fd, POLLOUT) < 0) {
        *error = errno;
        break;
      }
      continue;
    }
    if (sent < 0) {
      *error = errno;
      break;
    }
    // Advances by what the call took, so a short send continues at the first unsent byte.
    written += std::size_t(sent);
  }
  return written;
}

}  // namespace

PmfFlowReturn pmf_dccp_send_buffer(PmfElement *this_, PmfBuffer *buf, int client_sock_fd,
                                   int packet_size) {
  const std::size_t size = PMF_BUFFER_SIZE(buf);
  PMF_LOG_OBJECT(this_, "writing %d bytes", int(size));
  // The size query that yields a negative value has already posted its error, so none is added
  // here.
  if (packet_size < 0)
    return PMF_FLOW_ERROR;
  int error = 0;
  std::size_t written = 0;
  // A size of 0 would give socket_write chunks of 0 bytes and a loop that never advances. An empty
  // buffer takes the other branch and counts as sent.
  if (packet_size == 0 && size > 0) {
    // No packet could carry anything: the buffer cannot go out.
    error = EMSGSIZE;
  } else {
    written =
        socket_write(client_sock_fd, PMF_BUFFER_DATA(buf), size, std::size_t(packet_size), &error);
  }
  PMF_LOG_OBJECT(this_, "Wrote %lu bytes succesfully.", gulong(written));
  if (written == size)
    return PMF_FLOW_OK;
  PMF_ELEMENT_ERROR(
      this_, RESOURCE, WRITE, ("Error while sending data to socket %d.", client_sock_fd),
      ("Only %lu of %lu bytes written: %s", gulong(written), gulong(size), g_strerror(error)));
  return PMF_FLOW_ERROR;
}

// Takes the descriptor's address to reset it to -1, so that a second call does nothing.
void pmf_dccp_socket_close(PmfElement *element, int *socket) {
  if (*socket >= 0) {
    PMF_DEBUG_OBJECT(element, "closing socket");
    ops().close(*socket);
    *socket = -1;
  }
}
