// The RFB client: the handshakes of protocol versions 3.3, 3.7 and 3.8 with security None or
// VNC authentication, the pixel format and encodings it asks for, and the server messages it
// reads, painting raw, copy-rectangle and hextile rectangles into a framebuffer kept in the
// pixel format agreed with the server. Plain C++ over a byte stream, so that tests and fuzz
// targets drive it from memory; the element (pmfrfbsrc) gives it a socket.
#pragma once

#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pmf::librfb {

// Where the client reads the server's bytes and writes its own. Both block until all bytes
// moved; false at end of stream or on an error.
class RfbStream {
 public:
  virtual ~RfbStream() = default;
  virtual bool read(std::uint8_t *data, std::size_t size) = 0;
  virtual bool write(const std::uint8_t *data, std::size_t size) = 0;
};

inline constexpr std::int32_t kEncodingRaw = 0;
inline constexpr std::int32_t kEncodingCopyRect = 1;
inline constexpr std::int32_t kEncodingHextile = 5;

inline constexpr int kMaxFramebufferSide = 4096;

// The PIXEL_FORMAT record of the protocol.
struct PixelFormat {
  int bits_per_pixel = 32;
  int depth = 24;
  bool big_endian = false;
  bool true_colour = true;
  int red_max = 255, green_max = 255, blue_max = 255;
  int red_shift = 16, green_shift = 8, blue_shift = 0;

  int bytes_per_pixel() const { return bits_per_pixel / 8; }
};

// The 32-bit true-colour format the client asks for when the server's cannot be kept.
PixelFormat default_pixel_format();

// What the client asks of the server.
struct ClientOptions {
  int version_minor = 3;  // 3, 7 or 8
  std::string password;
  bool shared = true;
  bool use_copyrect = false;
};

// What a frame covers and the caps that describe it.
struct VideoLayout {
  int bpp = 32, depth = 24;
  int endianness = 4321;  // G_BIG_ENDIAN or G_LITTLE_ENDIAN
  std::uint32_t red_mask = 0, green_mask = 0, blue_mask = 0;
};

class RfbClient {
 public:
  explicit RfbClient(RfbStream &stream) : stream_(stream) {}

  // Version, security and initialisation messages up to the server's framebuffer size,
  // pixel format and name; then the pixel format and the encodings the client asks for.
  // False with |error| set on failure (a refused authentication gives the server's reason
  // where the version sends one).
  bool connect(const ClientOptions &options, std::string *error);

  // Asks for an update of the given region (clipped to the framebuffer).
  bool request_update(bool incremental, int x, int y, int width, int height);

  // Reads server messages until one framebuffer update was read and painted: true then;
  // false with |error| set at end of stream or on a message that is not valid.
  bool read_update(std::string *error);

  // Pointer and key events (mask of buttons 1 to 8; X keysym).
  bool send_pointer(int button_mask, int x, int y);
  bool send_key(bool down, std::uint32_t keysym);

  int width() const { return width_; }
  int height() const { return height_; }
  int version_minor() const { return version_minor_; }
  const std::string &name() const { return name_; }
  const PixelFormat &format() const { return format_; }
  VideoLayout layout() const;
  // The framebuffer, rows of width() pixels in format().
  const std::vector<std::uint8_t> &framebuffer() const { return framebuffer_; }
  int stride() const { return width_ * format_.bytes_per_pixel(); }

  // Copies the region into |out| (rows packed without padding).
  void copy_region(int x, int y, int width, int height, std::uint8_t *out) const;

 private:
  bool read_version(int wanted_minor, std::string *error);
  bool negotiate_security(const ClientOptions &options, std::string *error);
  bool vnc_authenticate(const std::string &password, std::string *error);
  bool read_security_result(std::string *error);
  // A failure reason the server sends; false when it cannot be read or is empty.
  bool read_reason(std::string *reason);
  bool read_text(std::uint32_t len, std::string *out);
  bool read_server_init(bool shared_desktop, std::string *error);
  bool send_pixel_format_and_encodings(bool use_copyrect);
  bool read_rectangle(std::string *error);
  bool read_raw(int x, int y, int w, int h);
  bool read_copyrect(int x, int y, int w, int h, std::string *error);
  bool read_hextile(int x, int y, int w, int h, std::string *error);
  bool skip(std::size_t size);
  void fill(int x, int y, int w, int h, const std::uint8_t *pixel);

  RfbStream &stream_;
  int version_minor_ = 3;
  int width_ = 0, height_ = 0;
  std::string name_;
  PixelFormat format_;
  std::vector<std::uint8_t> framebuffer_;
};

}  // namespace pmf::librfb
