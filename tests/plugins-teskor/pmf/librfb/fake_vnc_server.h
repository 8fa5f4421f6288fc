// A scripted VNC server on loopback for the RFB client's tests: it accepts one connection and
// runs a script over it in a thread of its own, with helpers for the handshake and for
// framebuffer updates of raw, copy-rectangle and hextile rectangles.
#pragma once

#include <glib.h>

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace pmf::librfb::test {

using Bytes = std::vector<std::uint8_t>;

// The server's side of one connection.
class VncPeer {
 public:
  explicit VncPeer(int fd) : fd_(fd) {}
  bool read(std::uint8_t *data, std::size_t size);
  Bytes read(std::size_t size);
  bool write(const Bytes &bytes);
  // Whether the client closed the connection (reads until end of stream).
  bool wait_closed();

  // Offers protocol version |minor| and expects the client to answer |client_minor| (-1: the
  // same); then security |type| (1 None, 2 VNC authentication with |password|) as the agreed
  // version does it, and the result. False when the client's answers are not the expected
  // ones. |reason| goes with a refusal (version 3.8).
  bool handshake(int minor, int type, const std::string &password,
                 const std::string &reason = "bad password", int client_minor = -1);
  // The server initialisation: size, the 16-byte pixel format, the name.
  bool server_init(int width, int height, const Bytes &pixel_format);
  // Reads the client's SetPixelFormat and SetEncodings: the format and the encodings.
  bool read_setup(Bytes *pixel_format, std::vector<std::int32_t> *encodings);
  // Reads one FramebufferUpdateRequest: incremental, x, y, width, height.
  bool read_update_request(int out[5]);

 private:
  int fd_;
};

// 16-byte pixel formats.
Bytes pixel_format_32();  // little-endian, red 16, green 8, blue 0
Bytes pixel_format_16();  // little-endian 5-6-5
Bytes pixel_format_8_colour_map();

void put16(Bytes &b, unsigned v);
void put32(Bytes &b, std::uint32_t v);
// A rectangle header.
void rect_header(Bytes &b, int x, int y, int w, int h, std::int32_t encoding);

class FakeVncServer {
 public:
  using Script = std::function<void(VncPeer &)>;
  explicit FakeVncServer(Script script);
  ~FakeVncServer();
  int port() const { return port_; }
  // Waits for the script to end.
  void join();

 private:
  int listen_fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace pmf::librfb::test
