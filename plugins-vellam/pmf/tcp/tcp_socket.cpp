// The tcp module's socket layer.

#include "plugins-vellam/pmf/tcp/tcp_socket.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

// Builds interruptible socket operations from single system calls and one wait routine. connect_to
// and listen_on take the address that resolve finds and own the new socket until they return it,
// closing it when a later step fails. accept_client, read_buffer and write_all wait through
// wait_for, which puts one descriptor into the caller's poll set for the length of that wait. A
// flushing set travels upwards as errno EBUSY: read_buffer and write_all turn it into WRONG_STATE
// without posting an error, while accept_client leaves errno for its caller to examine.
PMF_DEBUG_CATEGORY(tcp_debug);
#define PMF_CAT_DEFAULT tcp_debug

namespace pmf::tcp {

namespace {

// The largest read the sources make at once.
constexpr int kMaxRead = 64 * 1024;

// Adds O_NONBLOCK to the flags already set. If they can't be read, the descriptor is left as it
// was rather than having its flags overwritten.
void set_nonblocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0)
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// Waits on |poll| for |fd| once: 1 when ready, 0 for a flushing set (errno EBUSY), -1 on a
// failure (errno set).
int wait_once(PmfPoll *poll, int fd, bool write) {
  // The descriptor is in the set only during this call, so the same set can serve a listening
  // socket first and a client later.
  PmfPollFD pfd = PMF_POLL_FD_INIT;
  pfd.fd = fd;
  pmf_poll_add_fd(poll, &pfd);
  if (write)
    pmf_poll_fd_ctl_write(poll, &pfd, TRUE);
  else
    pmf_poll_fd_ctl_read(poll, &pfd, TRUE);
  gint ret;
  // There is no time limit, so a return of 0 carries no event and the wait starts over, as it does
  // after a signal. Only a ready descriptor or a real failure, flushing included, leaves the loop.
  do {
    ret = pmf_poll_wait(poll, PMF_CLOCK_TIME_NONE);
  } while (ret == 0 || (ret < 0 && errno == EINTR));
  // Removing the descriptor may change errno, which the test below and the callers still need.
  const int saved = errno;
  pmf_poll_remove_fd(poll, &pfd);
  errno = saved;
  if (ret < 0)
    return errno == EBUSY ? 0 : -1;
  return 1;
}

}  // namespace

int resolve(const char *host, int port, struct sockaddr_storage *addr, socklen_t *len) {
  struct addrinfo hints = {};
  // Either address family will do; callers create their socket from the ss_family that comes back.
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // Asks only for address families configured on this machine.
  hints.ai_flags = AI_ADDRCONFIG;
  char service[16];
  std::snprintf(service, sizeof service, "%d", port);
  struct addrinfo *res = nullptr;
  int ret = getaddrinfo(host, service, &hints, &res);
  // Tries again without the flag, in case it caused the failure. EAI_SYSTEM and EAI_NONAME are not
  // retried and go back to the caller.
  if (ret == EAI_BADFLAGS || (ret != 0 && ret != EAI_SYSTEM && ret != EAI_NONAME)) {
    hints.ai_flags = 0;
    ret = getaddrinfo(host, service, &hints, &res);
  }
  if (ret != 0)
    return ret;
  *len = res->ai_addrlen;
  // Only the first address of the list is used. sockaddr_storage is large enough for any family,
  // and the copy has to be made before the list is freed.
  memcpy(addr, res->ai_addr, res->ai_addrlen);
  freeaddrinfo(res);
  return 0;
}

int connect_to(PmfElement *element, const char *host, int port) {
  struct sockaddr_storage addr;
  socklen_t len = 0;
  const int ret = resolve(host, port, &addr, &len);
  if (ret != 0) {
    PMF_ELEMENT_ERROR(element, RESOURCE, NOT_FOUND, (NULL),
                      ("Could not resolve %s: %s", host, gai_strerror(ret)));
    return -1;
  }
  // SOCK_CLOEXEC keeps the descriptor from leaking into programs that the process executes.
  const int fd = socket(addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    PMF_ELEMENT_ERROR(element, RESOURCE, OPEN_READ_WRITE, (NULL),
                      ("socket failed: %s", g_strerror(errno)));
    return -1;
  }
  int r;
  do {
    r = connect(fd, reinterpret_cast<struct sockaddr *>(&addr), len);
  } while (r < 0 && errno == EINTR);
  if (r < 0) {
    PMF_ELEMENT_ERROR(element, RESOURCE, OPEN_READ_WRITE, (NULL),
                      ("Could not connect to %s:%d: %s", host, port, g_strerror(errno)));
    close(fd);
    return -1;
  }
  return fd;
}

int listen_on(PmfElement *element, const char *host, int port, int *bound_port) {
  struct sockaddr_storage addr;
  socklen_t len = 0;
  const int ret = resolve(host, port, &addr, &len);
  if (ret != 0) {
    PMF_ELEMENT_ERROR(element, RESOURCE, NOT_FOUND, (NULL),
                      ("Could not resolve %s: %s", host, gai_strerror(ret)));
    return -1;
  }
  const int fd = socket(addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    PMF_ELEMENT_ERROR(element, RESOURCE, OPEN_READ, (NULL),
                      ("socket failed: %s", g_strerror(errno)));
    return -1;
  }
  const int on = 1;
  // Lets a restarted element bind its port again while connections of the previous run are still
  // in TIME_WAIT. A failure here is ignored, as bind reports any real conflict.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (bind(fd, reinterpret_cast<struct sockaddr *>(&addr), len) < 0 || listen(fd, 32) < 0) {
    PMF_ELEMENT_ERROR(element, RESOURCE, OPEN_READ, (NULL),
                      ("Could not listen on %s:%d: %s", host, port, g_strerror(errno)));
    close(fd);
    return -1;
  }
  // accept_client calls accept before it waits; on a blocking socket that call would hang where
  // flushing the poll set can't end it.
  set_nonblocking(fd);
  struct sockaddr_storage local;
  socklen_t local_len = sizeof local;
  *bound_port = port;
  // Asks the socket for its real port, which matters when port is 0: the system may have chosen
  // 40123, say, and that is what the caller gets. If the query fails, the requested number stands.
  // Ports are stored in network byte order, hence ntohs.
  if (getsockname(fd, reinterpret_cast<struct sockaddr *>(&local), &local_len) == 0) {
    if (local.ss_family == AF_INET)
      *bound_port = ntohs(reinterpret_cast<struct sockaddr_in *>(&local)->sin_port);
    else if (local.ss_family == AF_INET6)
      *bound_port = ntohs(reinterpret_cast<struct sockaddr_in6 *>(&local)->sin6_port);
  }
  return fd;
}

bool wait_for(PmfPoll *poll, int fd, bool write) {
  const int ret = wait_once(poll, fd, write);
  // Sets the code that callers test to tell an interrupted wait from a failed one.
  if (ret == 0)
    errno = EBUSY;
  return ret > 0;
}

int accept_client(PmfPoll *poll, int listen_fd) {
  for (;;) {
    // Tries before waiting, so a client already in the queue is taken at once.
    const int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0)
      return fd;
    // These errors mean that no client is available now, or that one left before it was accepted
    // (ECONNABORTED). The loop then waits for the next one instead of failing.
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED)
      return -1;
    if (!wait_for(poll, listen_fd, false))
      return -1;
  }
}

PmfFlowReturn read_buffer(PmfElement *element, PmfPoll *poll, int fd, PmfBuffer **buffer) {
  // Waits before reading, because the client's descriptor may be a blocking one and read could
  // then hang beyond the reach of a flush.
  if (!wait_for(poll, fd, false)) {
    if (errno == EBUSY)
      return PMF_FLOW_WRONG_STATE;
    PMF_ELEMENT_ERROR(element, RESOURCE, READ, (NULL), ("poll failed: %s", g_strerror(errno)));
    return PMF_FLOW_ERROR;
  }
  int avail = 0;
  // At end of stream a readable socket reports 0 bytes. The buffer still needs a size above 0, as
  // a read of 0 bytes would return 0 even on an open connection.
  if (ioctl(fd, FIONREAD, &avail) < 0 || avail <= 0)
    avail = 4096;
  // With 100000 bytes pending, this call reads at most 65536 and leaves the rest for the next one.
  if (avail > kMaxRead)
    avail = kMaxRead;
  PmfBuffer *buf = pmf_buffer_new_and_alloc(guint(avail));
  ssize_t got;
  do {
    got = read(fd, PMF_BUFFER_DATA(buf), gsize(avail));
  } while (got < 0 && errno == EINTR);
  if (got <= 0) {
    // Saved because releasing the buffer may change errno. The value means something only when got
    // is negative.
    const int saved = errno;
    pmf_buffer_unref(buf);
    if (got == 0) {
      PMF_DEBUG_OBJECT(element, "the peer closed the connection");
      return PMF_FLOW_UNEXPECTED;
    }
    // The readiness was spurious, so the whole step starts again with a new wait and a new buffer.
    if (saved == EAGAIN || saved == EWOULDBLOCK)
      return read_buffer(element, poll, fd, buffer);
    // A reset ends the stream like an orderly close, with no error posted.
    if (saved == ECONNRESET) {
      PMF_DEBUG_OBJECT(element, "the peer reset the connection");
      return PMF_FLOW_UNEXPECTED;
    }
    PMF_ELEMENT_ERROR(element, RESOURCE, READ, (NULL), ("read failed: %s", g_strerror(saved)));
    return PMF_FLOW_ERROR;
  }
  // Cuts the buffer down to what arrived, since read may return less than was allocated.
  PMF_BUFFER_SIZE(buf) = guint(got);
  *buffer = buf;
  return PMF_FLOW_OK;
}

ssize_t send_some(int fd, const guint8 *data, gsize size) {
  ssize_t sent;
  do {
    // MSG_DONTWAIT makes just this call non-blocking, whatever the descriptor's own mode.
    sent = send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
  } while (sent < 0 && errno == EINTR);
  // send works on sockets only; a pipe or file fails with ENOTSOCK and is written with write
  // instead.
  if (sent < 0 && errno == ENOTSOCK) {
    do {
      sent = write(fd, data, size);
    } while (sent < 0 && errno == EINTR);
  }
  return sent;
}

PmfFlowReturn write_all(PmfElement *element, PmfPoll *poll, int fd, const guint8 *data,
                        gsize size) {
  while (size > 0) {
    // Sends first and waits only when there is no room, so a flushing set goes unnoticed until a
    // wait is needed.
    const ssize_t sent = send_some(fd, data, size);
    if (sent > 0) {
      // A partial send is normal: if 4000 of 10000 bytes go out, the next round offers the
      // remaining 6000.
      data += sent;
      size -= gsize(sent);
      continue;
    }
    if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      PMF_ELEMENT_ERROR(element, RESOURCE, WRITE, (NULL),
                        ("Error while sending data: %s", g_strerror(errno)));
      return PMF_FLOW_ERROR;
    }
    if (!wait_for(poll, fd, true)) {
      if (errno == EBUSY)
        return PMF_FLOW_WRONG_STATE;
      PMF_ELEMENT_ERROR(element, RESOURCE, WRITE, (NULL), ("poll failed: %s", g_strerror(errno)));
      return PMF_FLOW_ERROR;
    }
  }
  return PMF_FLOW_OK;
}

std::vector<MiniObjectRef<PmfBuffer>> streamheaders_of(const PmfCaps *caps) {
  std::vector<MiniObjectRef<PmfBuffer>> headers;
  if (!caps || pmf_caps_get_size(caps) == 0)
    return headers;
  // Looks at the first structure of the caps only.
  const GValue *array = pmf_structure_get_value(pmf_caps_get_structure(caps, 0), "streamheader");
  if (!array || !PMF_VALUE_HOLDS_ARRAY(array))
    return headers;
  for (guint i = 0; i < pmf_value_array_get_size(array); ++i) {
    const GValue *item = pmf_value_array_get_value(array, i);
    // Array items that aren't buffers are skipped, so the result can be shorter than the array.
    if (PMF_VALUE_HOLDS_BUFFER(item))
      headers.emplace_back(kNewRef, pmf_value_get_buffer(item));
  }
  return headers;
}

}  // namespace pmf::tcp
