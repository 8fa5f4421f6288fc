// The scripted VNC server of the RFB client's tests.

#include "tests/plugins-teskor/pmf/librfb/fake_vnc_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "plugins-teskor/pmf/librfb/vncauth.h"

namespace pmf::librfb::test {

// A stream socket may deliver fewer bytes than asked, so this loops until |size| bytes are in. End
// of stream and an error both give false, with |data| possibly filled in part.
bool VncPeer::read(std::uint8_t *data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = recv(fd_, data, size, 0);
    if (n <= 0)
      return false;
    data += n;
    size -= std::size_t(n);
  }
  return true;
}

// Gives exactly |size| bytes or none, so callers can check the size or compare with the bytes they
// expect.
Bytes VncPeer::read(std::size_t size) {
  Bytes b(size);
  if (!read(b.data(), size))
    b.clear();
  return b;
}

// MSG_NOSIGNAL makes writing to a closed connection return false instead of raising SIGPIPE, which
// would end the test process. A short send counts as a failure too.
bool VncPeer::write(const Bytes &bytes) {
  return send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
}

// Throws away whatever the client still sends. A script ends with this to hold the connection
// open, since the server closes it as soon as the script returns.
bool VncPeer::wait_closed() {
  std::uint8_t b[256];
  while (recv(fd_, b, sizeof b, 0) > 0) {
  }
  return true;
}

// High byte first, the order of the protocol: 0x1234 appends 0x12, 0x34.
void put16(Bytes &b, unsigned v) {
  b.push_back(std::uint8_t(v >> 8));
  b.push_back(std::uint8_t(v));
}

void put32(Bytes &b, std::uint32_t v) {
  put16(b, v >> 16);
  put16(b, v & 0xffff);
}

void rect_header(Bytes &b, int x, int y, int w, int h, std::int32_t encoding) {
  put16(b, unsigned(x));
  put16(b, unsigned(y));
  put16(b, unsigned(w));
  put16(b, unsigned(h));
  put32(b, std::uint32_t(encoding));
}

bool VncPeer::handshake(int offered_minor, int type, const std::string &password,
                        const std::string &reason, int client_minor) {
  // Twelve characters and the terminator of snprintf, which is not sent.
  char version[13];
  std::snprintf(version, sizeof version, "RFB 003.%03d\n", offered_minor);
  if (!write(Bytes(version, version + 12)))
    return false;
  // The version both sides go by from here on; it decides the form of the security exchange and of
  // the result.
  const int minor = client_minor < 0 ? offered_minor : client_minor;
  std::snprintf(version, sizeof version, "RFB 003.%03d\n", minor);
  if (read(12) != Bytes(version, version + 12))
    return false;
  Bytes out;
  // In 3.3 the server dictates the type as a 32-bit word and gets no answer. Later versions send a
  // count and a list, here of one type, and the client replies with its choice.
  if (minor == 3) {
    put32(out, std::uint32_t(type));
    write(out);
  } else {
    write(Bytes{1, std::uint8_t(type)});
    const Bytes chosen = read(1);
    if (chosen != Bytes{std::uint8_t(type)})
      return false;
  }
  bool ok = true;
  if (type == 2) {
    std::uint8_t challenge[16];
    // A fixed challenge keeps runs repeatable: 11, 48, 85 and so on, wrapping at 256, so that byte
    // 7 is 270 - 256 = 14.
    for (int i = 0; i < 16; ++i)
      challenge[i] = std::uint8_t(i * 37 + 11);
    write(Bytes(challenge, challenge + 16));
    const Bytes response = read(16);
    // Encrypts in place: |challenge| now holds the expected response, so it must have been sent
    // before this.
    vncEncryptBytes(challenge, password.c_str());
    ok = response == Bytes(challenge, challenge + 16);
  }
  // Without authentication only 3.8 sends a result; 3.3 and 3.7 go straight on to the
  // initialisation.
  if (type == 2 || minor == 8) {
    Bytes result;
    put32(result, ok ? 0 : 1);
    // Only 3.8 follows a failure with a reason, as a length and the text.
    if (!ok && minor == 8) {
      put32(result, std::uint32_t(reason.size()));
      result.insert(result.end(), reason.begin(), reason.end());
    }
    write(result);
  }
  return ok;
}

bool VncPeer::server_init(int width, int height, const Bytes &pixel_format) {
  // The client's shared flag. Either value will do, but it has to arrive before the server's
  // answer.
  const Bytes shared = read(1);
  if (shared.size() != 1)
    return false;
  Bytes b;
  put16(b, unsigned(width));
  put16(b, unsigned(height));
  b.insert(b.end(), pixel_format.begin(), pixel_format.end());
  const std::string name = "scripted";
  put32(b, std::uint32_t(name.size()));
  b.insert(b.end(), name.begin(), name.end());
  return write(b);
}

bool VncPeer::read_setup(Bytes *pixel_format, std::vector<std::int32_t> *encodings) {
  // Message type 0, three bytes of padding, then the 16 bytes of the format.
  const Bytes set_format = read(20);
  if (set_format.size() != 20 || set_format[0] != 0)
    return false;
  pixel_format->assign(set_format.begin() + 4, set_format.end());
  // Message type 2, a byte of padding and a 16-bit count; four bytes for each encoding follow.
  const Bytes head = read(4);
  if (head.size() != 4 || head[0] != 2)
    return false;
  const int count = head[2] << 8 | head[3];
  const Bytes list = read(std::size_t(count) * 4);
  encodings->clear();
  for (int i = 0; i < count; ++i)
    encodings->push_back(std::int32_t(std::uint32_t(list[4 * i]) << 24 | list[4 * i + 1] << 16 |
                                      list[4 * i + 2] << 8 | list[4 * i + 3]));
  return true;
}

bool VncPeer::read_update_request(int out[5]) {
  const Bytes b = read(10);
  if (b.size() != 10 || b[0] != 3)
    return false;
  out[0] = b[1];
  // The four fields start at byte 2, two bytes each: i = 1 takes y from bytes 4 and 5.
  for (int i = 0; i < 4; ++i)
    out[i + 1] = b[2 + 2 * i] << 8 | b[3 + 2 * i];
  return true;
}

Bytes pixel_format_32() {
  // Bits per pixel, depth, big-endian flag, true-colour flag, three 16-bit maxima, three shifts
  // and three bytes of padding.
  return {32, 24, 0, 1, 0, 255, 0, 255, 0, 255, 16, 8, 0, 0, 0, 0};
}

Bytes pixel_format_16() {
  return {16, 16, 0, 1, 0, 31, 0, 63, 0, 31, 11, 5, 0, 0, 0, 0};
}

Bytes pixel_format_8_colour_map() {
  // The fourth byte, the true-colour flag, is 0, so the maxima and shifts carry no meaning.
  return {8, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
}

FakeVncServer::FakeVncServer(Script script) {
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // The port in |addr| is 0, so the kernel picks a free one and getsockname tells which.
  if (bind(listen_fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
      listen(listen_fd_, 1) != 0 ||
      getsockname(listen_fd_, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
    g_error("fake VNC server: %s", g_strerror(errno));
  port_ = ntohs(addr.sin_port);
  // The socket is already listening, so a client may connect before the thread reaches accept; the
  // connection waits in the backlog.
  thread_ = std::thread([this, script = std::move(script)] {
    const int fd = accept(listen_fd_, nullptr, nullptr);
    if (fd < 0)
      return;
    VncPeer peer(fd);
    script(peer);
    close(fd);
  });
}

void FakeVncServer::join() {
  // A test may join before the destructor does; the second call then finds nothing to wait for.
  if (thread_.joinable())
    thread_.join();
}

FakeVncServer::~FakeVncServer() {
  // Wakes an accept that never got its client.
  shutdown(listen_fd_, SHUT_RDWR);
  join();
  // Closed only after the thread has ended, as accept uses the descriptor until then.
  close(listen_fd_);
}

}  // namespace pmf::librfb::test
