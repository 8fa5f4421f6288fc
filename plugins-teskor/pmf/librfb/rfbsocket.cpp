// The RFB client's TCP stream and key names.

#include "plugins-teskor/pmf/librfb/rfbsocket.h"

#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pmf::librfb {

// Moves bytes over one TCP socket in blocking calls that another thread can break off, and turns
// key names into keysyms. open() tries the resolved addresses until one connects; read() and
// write() then loop over partial transfers, calling wait() before each to poll the socket together
// with an eventfd. interrupt() sets a flag and makes the eventfd readable, which ends a poll
// already under way; both stay set until resume() drains the one and clears the other. write() and
// close() hold write_lock_, so close() cannot take the descriptor away in the middle of a message.
SocketStream::SocketStream() : wake_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

SocketStream::~SocketStream() {
  close();
  if (wake_fd_ >= 0)
    ::close(wake_fd_);
}

bool SocketStream::open(const std::string &host, int port, std::string *error) {
  close();
  if (wake_fd_ < 0) {
    *error = std::string("Could not make a wake-up descriptor: ") + g_strerror(errno);
    return false;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *found = nullptr;
  const std::string service = std::to_string(port);
  const int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (rc != 0) {
    *error = "Could not resolve " + host + ": " + gai_strerror(rc);
    return false;
  }
  int fd = -1;
  int last_errno = 0;
  // The first address that connects wins: a failed attempt puts fd back to -1, which keeps the
  // loop going. last_errno holds the latest failure, as ::close() and freeaddrinfo() may change
  // errno.
  for (addrinfo *ai = found; ai != nullptr && fd < 0; ai = ai->ai_next) {
    fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
      last_errno = errno;
      continue;
    }
    if (connect(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
      last_errno = errno;
      ::close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(found);
  if (fd < 0) {
    *error = "Could not connect to " + host + ":" + service + ": " + g_strerror(last_errno);
    return false;
  }
  // Only the assignment is locked; resolving and connecting can take long and run without the
  // lock.
  pmf::MutexGuard guard(&write_lock_);
  fd_ = fd;
  return true;
}

void SocketStream::close() {
  pmf::MutexGuard guard(&write_lock_);
  if (fd_ >= 0)
    ::close(fd_);
  fd_ = -1;
}

bool SocketStream::wait(short events) {
  pollfd fds[2] = {{fd_, events, 0}, {wake_fd_, POLLIN, 0}};
  for (;;) {
    if (interrupted_.load())
      return false;
    // There is no timeout, so the eventfd in the second slot is what ends an idle wait. It is
    // tested before the socket, so an interruption wins even when data is ready.
    const int n = poll(fds, 2, -1);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 || (fds[1].revents & POLLIN))
      return false;
    // poll() reports errors and hang-ups here unasked; the recv() or send() that follows then
    // fails with the cause.
    if (fds[0].revents != 0)
      return true;
  }
}

bool SocketStream::wait_readable() {
  return fd_ >= 0 && wait(POLLIN);
}

bool SocketStream::read(std::uint8_t *data, std::size_t size) {
  while (size > 0) {
    if (fd_ < 0 || !wait(POLLIN))
      return false;
    const ssize_t n = recv(fd_, data, size, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
      continue;
    if (n <= 0)
      return false;
    data += n;
    size -= std::size_t(n);
  }
  return true;
}

bool SocketStream::write(const std::uint8_t *data, std::size_t size) {
  pmf::MutexGuard guard(&write_lock_);
  while (size > 0) {
    if (fd_ < 0 || !wait(POLLOUT))
      return false;
    const ssize_t n = send(fd_, data, size, MSG_NOSIGNAL);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
      continue;
    if (n <= 0)
      return false;
    data += n;
    size -= std::size_t(n);
  }
  return true;
}

void SocketStream::interrupt() {
  interrupted_.store(true);
  const std::uint64_t one = 1;
  if (wake_fd_ >= 0 && ::write(wake_fd_, &one, sizeof one) < 0 && errno != EAGAIN)
    g_warning("Could not wake the RFB stream: %s", g_strerror(errno));
}

void SocketStream::resume() {
  std::uint64_t count = 0;
  // Reading an eventfd returns its count and zeroes it, so one read undoes several interrupt()
  // calls. EAGAIN means none was pending.
  if (wake_fd_ >= 0 && ::read(wake_fd_, &count, sizeof count) < 0 && errno != EAGAIN)
    g_warning("Could not reset the RFB stream's wake-up: %s", g_strerror(errno));
  interrupted_.store(false);
}

namespace {

struct NamedKey {
  const char *name;
  std::uint32_t keysym;
};

constexpr NamedKey kNamedKeys[] = {
    {"BackSpace", 0xff08}, {"Tab", 0xff09},       {"Return", 0xff0d},    {"Escape", 0xff1b},
    {"Delete", 0xffff},    {"Home", 0xff50},      {"Left", 0xff51},      {"Up", 0xff52},
    {"Right", 0xff53},     {"Down", 0xff54},      {"Page_Up", 0xff55},   {"Page_Down", 0xff56},
    {"End", 0xff57},       {"Insert", 0xff63},    {"Shift_L", 0xffe1},   {"Shift_R", 0xffe2},
    {"Control_L", 0xffe3}, {"Control_R", 0xffe4}, {"Alt_L", 0xffe9},     {"Alt_R", 0xffea},
    {"Super_L", 0xffeb},   {"Super_R", 0xffec},   {"Caps_Lock", 0xffe5}, {"space", 0x20},
};

}  // namespace

std::uint32_t keysym_from_name(const char *name) {
  if (name == nullptr || *name == '\0')
    return 0;
  // One Latin-1 character is its own keysym.
  if (name[1] == '\0' && static_cast<unsigned char>(name[0]) >= 0x20)
    return static_cast<unsigned char>(name[0]);
  for (const NamedKey &k : kNamedKeys) {
    if (std::strcmp(name, k.name) == 0)
      return k.keysym;
  }
  // F1 to F35.
  if (name[0] == 'F') {
    char *end = nullptr;
    const long n = std::strtol(name + 1, &end, 10);
    // The end pointer rejects names without digits ("Find") and with trailing text ("F5x"). F5
    // gives 0xffbe + 4 = 0xffc2.
    if (end != name + 1 && *end == '\0' && n >= 1 && n <= 35)
      return 0xffbe + std::uint32_t(n - 1);
  }
  return 0;
}

}  // namespace pmf::librfb
