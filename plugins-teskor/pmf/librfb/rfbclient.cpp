// The RFB client: handshakes, requests and the decoding of server messages.

#include "plugins-teskor/pmf/librfb/rfbclient.h"

#include <pmf/cxx/bytecursor.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "plugins-teskor/pmf/librfb/vncauth.h"

namespace pmf::librfb {

namespace {

// kSecurityInvalid is what a refusing 3.3 server sends, and it doubles as the "nothing chosen yet"
// value in negotiate_security.
constexpr std::uint32_t kSecurityInvalid = 0;
constexpr std::uint32_t kSecurityNone = 1;
constexpr std::uint32_t kSecurityVncAuth = 2;

// First byte of each message that read_update handles. Messages to the server have their own
// numbering, written as literals where they are built.
constexpr std::uint8_t kMsgFramebufferUpdate = 0;
constexpr std::uint8_t kMsgSetColourMapEntries = 1;
constexpr std::uint8_t kMsgBell = 2;
constexpr std::uint8_t kMsgServerCutText = 3;

// Bits of the mask byte that opens each hextile tile. They combine, except that kHextileRaw makes
// read_hextile ignore the rest.
constexpr std::uint8_t kHextileRaw = 1;
constexpr std::uint8_t kHextileBackground = 2;
constexpr std::uint8_t kHextileForeground = 4;
constexpr std::uint8_t kHextileAnySubrects = 8;
constexpr std::uint8_t kHextileSubrectsColoured = 16;

// Longest reason or desktop name kept; longer texts are cut.
constexpr std::size_t kMaxText = 4096;

void put_u16(std::uint8_t *p, unsigned v) {
  p[0] = std::uint8_t(v >> 8);
  p[1] = std::uint8_t(v);
}

void put_u32(std::uint8_t *p, std::uint32_t v) {
  put_u16(p, v >> 16);
  put_u16(p + 2, v & 0xffff);
}

// Takes 16 bytes from the cursor in wire order, 13 of fields and 3 of padding. Dropping the final
// skip would shift the name length that read_server_init takes next.
PixelFormat parse_pixel_format(ByteCursor &c) {
  PixelFormat f;
  f.bits_per_pixel = c.u8();
  f.depth = c.u8();
  f.big_endian = c.u8() != 0;
  f.true_colour = c.u8() != 0;
  f.red_max = c.u16_be();
  f.green_max = c.u16_be();
  f.blue_max = c.u16_be();
  f.red_shift = c.u8();
  f.green_shift = c.u8();
  f.blue_shift = c.u8();
  c.skip(3);
  return f;
}

int bit_count(std::uint32_t v) {
  return __builtin_popcount(v);
}

// Whether the server's format can be kept: true colour of 16 or 32 bits whose masks fit the
// pixel and do not overlap.
bool keepable(const PixelFormat &f) {
  if (!f.true_colour || (f.bits_per_pixel != 16 && f.bits_per_pixel != 32))
    return false;
  const int shifts[3] = {f.red_shift, f.green_shift, f.blue_shift};
  const int maxes[3] = {f.red_max, f.green_max, f.blue_max};
  std::uint64_t all = 0;
  for (int i = 0; i < 3; ++i) {
    const std::uint64_t max = std::uint64_t(maxes[i]);
    // A maximum must be an unbroken run of low ones: 31 & 32 is 0 and passes, while 100 & 101 is
    // 100 and fails.
    if (max == 0 || (max & (max + 1)) != 0 || shifts[i] >= f.bits_per_pixel)
      return false;
    // In 64 bits a 16-bit maximum shifted by up to 31 loses nothing, so bits beyond the pixel
    // still show in the next test.
    const std::uint64_t mask = max << shifts[i];
    if ((mask >> f.bits_per_pixel) != 0 || (all & mask) != 0)
      return false;
    all |= mask;
  }
  // Maxima 31, 63, 31 at shifts 11, 5, 0 give the masks 0xf800, 0x07e0 and 0x001f, 16 bits
  // together, and pass. A 32-bit format with ten bits per channel counts 30 and is turned down.
  const int depth = bit_count(std::uint32_t(all));
  return (f.bits_per_pixel == 16 && depth == 16) || (f.bits_per_pixel == 32 && depth == 24);
}

}  // namespace

PixelFormat default_pixel_format() {
  return PixelFormat{};
}

// The steps follow the order of the protocol and stop at the first failure. The security exchange
// depends on version_minor_, and the last step needs the size and format that read_server_init
// stores. No update is requested yet.
bool RfbClient::connect(const ClientOptions &options, std::string *error) {
  return read_version(options.version_minor, error) && negotiate_security(options, error) &&
         read_server_init(options.shared, error) &&
         send_pixel_format_and_encodings(options.use_copyrect);
}

bool RfbClient::read_version(int wanted_minor, std::string *error) {
  std::array<std::uint8_t, 12> text{};
  if (!stream_.read(text.data(), text.size())) {
    *error = "Could not read the server's protocol version";
    return false;
  }
  int major = 0, minor = 0;
  char end = 0;
  // The copy gives sscanf the terminating NUL that the 12 bytes on the wire lack. The conversions
  // are decimal, so "008" reads as 8, and the last one picks up the closing newline.
  const std::string version(text.begin(), text.end());
  if (std::sscanf(version.c_str(), "RFB %3d.%3d%c", &major, &minor, &end) != 3 || end != '\n' ||
      major != 3 || minor < 3) {
    *error = "The server does not speak a known RFB protocol version";
    return false;
  }
  // Versions between the published ones speak the older one.
  const int server_minor = minor >= 8 ? 8 : minor >= 7 ? 7 : 3;
  // A server that announces 3.889 counts as 8 and one that announces 3.5 as 3. The result decides
  // the form of the security exchange and whether a failure carries a reason.
  version_minor_ = std::min(wanted_minor, server_minor);
  const char *reply = version_minor_ == 8   ? "RFB 003.008\n"
                      : version_minor_ == 7 ? "RFB 003.007\n"
                                            : "RFB 003.003\n";
  return stream_.write(reinterpret_cast<const std::uint8_t *>(reply), 12);
}

bool RfbClient::read_reason(std::string *reason) {
  std::uint8_t len_bytes[4];
  // An empty reason says nothing: the caller's own text stands in for it.
  return stream_.read(len_bytes, 4) && read_text(ByteCursor(len_bytes, 4).u32_be(), reason) &&
         !reason->empty();
}

// Reads all len bytes even when it keeps fewer, since leftovers would be taken for the next field.
// Of 5000 bytes the first 4096 are kept and 904 dropped. On failure out is left as it was.
bool RfbClient::read_text(std::uint32_t len, std::string *out) {
  std::string text;
  std::uint8_t chunk[256];
  for (std::uint32_t left = len; left > 0;) {
    const std::size_t n = std::min<std::size_t>(left, sizeof chunk);
    if (!stream_.read(chunk, n))
      return false;
    if (text.size() < kMaxText)
      text.append(reinterpret_cast<const char *>(chunk), std::min(n, kMaxText - text.size()));
    left -= std::uint32_t(n);
  }
  *out = text;
  return true;
}

bool RfbClient::negotiate_security(const ClientOptions &options, std::string *error) {
  std::uint32_t type = kSecurityInvalid;
  // In 3.3 the server dictates one 32-bit type and expects no answer; from 3.7 on it sends a list
  // of one-byte types and waits for a choice.
  if (version_minor_ == 3) {
    std::uint8_t b[4];
    if (!stream_.read(b, 4)) {
      *error = "Could not read the server's security type";
      return false;
    }
    type = ByteCursor(b, 4).u32_be();
  } else {
    std::uint8_t count = 0;
    if (!stream_.read(&count, 1)) {
      *error = "Could not read the server's security types";
      return false;
    }
    // An empty list is a refusal, and the reason text follows it directly.
    if (count == 0) {
      std::string reason;
      *error = read_reason(&reason) ? reason : "The server refused the connection";
      return false;
    }
    std::uint8_t types[255];
    if (!stream_.read(types, count)) {
      *error = "Could not read the server's security types";
      return false;
    }
    // None when the server offers it, else VNC authentication.
    for (std::uint8_t i = 0; i < count; ++i) {
      if (types[i] == kSecurityNone)
        type = kSecurityNone;
      else if (types[i] == kSecurityVncAuth && type != kSecurityNone)
        type = kSecurityVncAuth;
    }
    if (type == kSecurityInvalid) {
      *error = "The server offers no security type this client supports";
      return false;
    }
    const std::uint8_t chosen = std::uint8_t(type);
    if (!stream_.write(&chosen, 1)) {
      *error = "Could not send the security type";
      return false;
    }
  }
  switch (type) {
    // Reached with 3.3 only, as the list branch has already returned when nothing suits.
    case kSecurityInvalid: {
      std::string reason;
      *error = read_reason(&reason) ? reason : "The server refused the connection";
      return false;
    }
    case kSecurityNone:
      // Only 3.8 sends a result after None.
      return version_minor_ < 8 || read_security_result(error);
    case kSecurityVncAuth:
      // Unlike None, VNC authentication is followed by a result in every version.
      return vnc_authenticate(options.password, error) && read_security_result(error);
    default:
      *error = "The server asks for a security type this client does not support";
      return false;
  }
}

bool RfbClient::vnc_authenticate(const std::string &password, std::string *error) {
  std::uint8_t challenge[CHALLENGESIZE];
  if (!stream_.read(challenge, sizeof challenge)) {
    *error = "Could not read the authentication challenge";
    return false;
  }
  // The challenge is encrypted in place, so the same array goes back as the response.
  vncEncryptBytes(challenge, password.c_str());
  if (!stream_.write(challenge, sizeof challenge)) {
    *error = "Could not send the authentication response";
    return false;
  }
  return true;
}

bool RfbClient::read_security_result(std::string *error) {
  std::uint8_t b[4];
  if (!stream_.read(b, 4)) {
    *error = "Could not read the security result";
    return false;
  }
  if (ByteCursor(b, 4).u32_be() == 0)
    return true;
  std::string reason;
  // Before 3.8 no reason text follows a failure, and trying to read one would wait for bytes that
  // do not come.
  if (version_minor_ >= 8 && read_reason(&reason))
    *error = reason;
  else
    *error = "Authentication failed";
  return false;
}

bool RfbClient::read_server_init(bool shared_desktop, std::string *error) {
  const std::uint8_t shared = shared_desktop ? 1 : 0;
  if (!stream_.write(&shared, 1)) {
    *error = "Could not send the client initialisation";
    return false;
  }
  // Width, height, the 16-byte pixel format and the name length; the name itself follows with
  // variable size.
  std::uint8_t b[24];
  if (!stream_.read(b, sizeof b)) {
    *error = "Could not read the server initialisation";
    return false;
  }
  ByteCursor c(b, sizeof b);
  width_ = c.u16_be();
  height_ = c.u16_be();
  format_ = parse_pixel_format(c);
  const std::uint32_t name_len = c.u32_be();
  // Checked before send_pixel_format_and_encodings allocates the framebuffer from these values.
  if (width_ <= 0 || height_ <= 0 || width_ > kMaxFramebufferSide ||
      height_ > kMaxFramebufferSide) {
    *error = "The server's framebuffer size is not supported";
    return false;
  }
  if (!read_text(name_len, &name_)) {
    *error = "Could not read the server's name";
    return false;
  }
  return true;
}

bool RfbClient::send_pixel_format_and_encodings(bool use_copyrect) {
  // The format must be settled before the framebuffer is sized from it. Pixels are stored as they
  // arrive, so format_ has to match what the server is told below, even when its own format is
  // kept.
  if (!keepable(format_))
    format_ = default_pixel_format();
  framebuffer_.assign(std::size_t(width_) * std::size_t(height_) * format_.bytes_per_pixel(), 0);

  // The message type 0 and the padding bytes come from the zero initialiser.
  std::uint8_t msg[20] = {0};
  msg[4] = std::uint8_t(format_.bits_per_pixel);
  msg[5] = std::uint8_t(format_.depth);
  msg[6] = format_.big_endian ? 1 : 0;
  msg[7] = format_.true_colour ? 1 : 0;
  put_u16(msg + 8, unsigned(format_.red_max));
  put_u16(msg + 10, unsigned(format_.green_max));
  put_u16(msg + 12, unsigned(format_.blue_max));
  msg[14] = std::uint8_t(format_.red_shift);
  msg[15] = std::uint8_t(format_.green_shift);
  msg[16] = std::uint8_t(format_.blue_shift);
  if (!stream_.write(msg, sizeof msg))
    return false;

  // The list is in order of preference, with Raw as the last resort. An encoding added here also
  // needs a case in read_rectangle.
  std::vector<std::int32_t> encodings = {kEncodingHextile};
  if (use_copyrect)
    encodings.push_back(kEncodingCopyRect);
  encodings.push_back(kEncodingRaw);
  // Four bytes of header (type 2, padding, 16-bit count) and four per encoding: three encodings
  // make 16 bytes.
  std::vector<std::uint8_t> enc(4 + 4 * encodings.size(), 0);
  enc[0] = 2;
  put_u16(enc.data() + 2, unsigned(encodings.size()));
  for (std::size_t i = 0; i < encodings.size(); ++i)
    put_u32(enc.data() + 4 + 4 * i, std::uint32_t(encodings[i]));
  return stream_.write(enc.data(), enc.size());
}

// The origin is clamped first, so the limits for the size cannot go negative. In a framebuffer 800
// wide, x 700 with width 200 becomes width 100, and x 900 becomes x 800 with width 0.
bool RfbClient::request_update(bool incremental, int x, int y, int width, int height) {
  x = std::clamp(x, 0, width_);
  y = std::clamp(y, 0, height_);
  width = std::clamp(width, 0, width_ - x);
  height = std::clamp(height, 0, height_ - y);
  std::uint8_t msg[10];
  msg[0] = 3;
  msg[1] = incremental ? 1 : 0;
  put_u16(msg + 2, unsigned(x));
  put_u16(msg + 4, unsigned(y));
  put_u16(msg + 6, unsigned(width));
  put_u16(msg + 8, unsigned(height));
  return stream_.write(msg, sizeof msg);
}

bool RfbClient::send_pointer(int button_mask, int x, int y) {
  std::uint8_t msg[6];
  msg[0] = 5;
  msg[1] = std::uint8_t(button_mask);
  // Clamping keeps -5 from wrapping to 65531 in the 16-bit field; it goes out as 0.
  put_u16(msg + 2, unsigned(std::clamp(x, 0, 0xffff)));
  put_u16(msg + 4, unsigned(std::clamp(y, 0, 0xffff)));
  return stream_.write(msg, sizeof msg);
}

bool RfbClient::send_key(bool down, std::uint32_t keysym) {
  std::uint8_t msg[8] = {4, std::uint8_t(down ? 1 : 0), 0, 0};
  put_u32(msg + 4, keysym);
  return stream_.write(msg, sizeof msg);
}

// Drains the stream through a small fixed block, so a length sent by the server does not become an
// allocation.
bool RfbClient::skip(std::size_t size) {
  std::uint8_t chunk[512];
  while (size > 0) {
    const std::size_t n = std::min(size, sizeof chunk);
    if (!stream_.read(chunk, n))
      return false;
    size -= n;
  }
  return true;
}

// Works through other messages until one framebuffer update is decoded into framebuffer_. After a
// false return the stream may stand in the middle of a message and the framebuffer may be partly
// updated.
bool RfbClient::read_update(std::string *error) {
  for (;;) {
    std::uint8_t type = 0;
    if (!stream_.read(&type, 1)) {
      *error = "The server closed the connection";
      return false;
    }
    switch (type) {
      case kMsgFramebufferUpdate: {
        std::uint8_t b[3];
        if (!stream_.read(b, 3)) {
          *error = "The server closed the connection";
          return false;
        }
        // A padding byte precedes the count. An update with 0 rectangles still returns true.
        const unsigned count = ByteCursor(b + 1, 2).u16_be();
        for (unsigned i = 0; i < count; ++i) {
          if (!read_rectangle(error))
            return false;
        }
        return true;
      }
      case kMsgSetColourMapEntries: {
        std::uint8_t b[5];
        // The last two of the five bytes count the entries, each three 16-bit values: 256 entries
        // mean 1536 bytes to drop.
        if (!stream_.read(b, 5) || !skip(std::size_t(ByteCursor(b + 3, 2).u16_be()) * 6)) {
          *error = "The server closed the connection";
          return false;
        }
        break;
      }
      case kMsgBell:
        break;
      case kMsgServerCutText: {
        std::uint8_t b[7];
        // Three padding bytes and a 32-bit length come before the text, which is discarded.
        if (!stream_.read(b, 7) || !skip(ByteCursor(b + 3, 4).u32_be())) {
          *error = "The server closed the connection";
          return false;
        }
        break;
      }
      // The length of an unknown message is unknown too, so there is no way to find the start of
      // the next one.
      default:
        *error = "The server sent a message of unknown type " + std::to_string(type);
        return false;
    }
  }
}

bool RfbClient::read_rectangle(std::string *error) {
  std::uint8_t b[12];
  if (!stream_.read(b, sizeof b)) {
    *error = "The server closed the connection";
    return false;
  }
  ByteCursor c(b, sizeof b);
  const int x = c.u16_be(), y = c.u16_be(), w = c.u16_be(), h = c.u16_be();
  const std::int32_t encoding = c.i32_be();
  // The decoders below rely on this check when they write to framebuffer_. The 16-bit values
  // cannot overflow an int when added.
  if (x + w > width_ || y + h > height_) {
    *error = "The server sent a rectangle outside the framebuffer";
    return false;
  }
  switch (encoding) {
    case kEncodingRaw:
      if (!read_raw(x, y, w, h)) {
        *error = "The server closed the connection";
        return false;
      }
      return true;
    case kEncodingCopyRect:
      return read_copyrect(x, y, w, h, error);
    case kEncodingHextile:
      return read_hextile(x, y, w, h, error);
    default:
      *error = "The server sent a rectangle of unknown encoding " + std::to_string(encoding);
      return false;
  }
}

// Reads straight into the framebuffer rows, with no conversion. read_hextile also uses it for raw
// tiles.
bool RfbClient::read_raw(int x, int y, int w, int h) {
  const std::size_t row = std::size_t(w) * format_.bytes_per_pixel();
  for (int r = 0; r < h; ++r) {
    std::uint8_t *dst = framebuffer_.data() + std::size_t(y + r) * stride() +
                        std::size_t(x) * format_.bytes_per_pixel();
    if (row > 0 && !stream_.read(dst, row))
      return false;
  }
  return true;
}

bool RfbClient::read_copyrect(int x, int y, int w, int h, std::string *error) {
  std::uint8_t b[4];
  if (!stream_.read(b, 4)) {
    *error = "The server closed the connection";
    return false;
  }
  ByteCursor c(b, 4);
  const int sx = c.u16_be(), sy = c.u16_be();
  // read_rectangle has checked the destination only; the source needs its own check.
  if (sx + w > width_ || sy + h > height_) {
    *error = "The server copies from outside the framebuffer";
    return false;
  }
  const std::size_t bpp = std::size_t(format_.bytes_per_pixel());
  const std::size_t row = std::size_t(w) * bpp;
  auto line = [&](int r) {
    // memmove, because source and destination overlap within a row when sy equals y and the
    // columns shift by less than w.
    std::memmove(framebuffer_.data() + std::size_t(y + r) * stride() + std::size_t(x) * bpp,
                 framebuffer_.data() + std::size_t(sy + r) * stride() + std::size_t(sx) * bpp, row);
  };
  // Rows that overlap are copied away from the direction of the move.
  if (sy < y) {
    // Moving rows 0 to 2 down by one copies 2 to 3, 1 to 2, then 0 to 1. Starting at the top would
    // overwrite row 1 before it is read.
    for (int r = h - 1; r >= 0; --r)
      line(r);
  } else {
    for (int r = 0; r < h; ++r)
      line(r);
  }
  return true;
}

// Does no bounds check: callers pass an area already known to lie inside the framebuffer, and a
// pixel of bytes_per_pixel() bytes in wire order.
void RfbClient::fill(int x, int y, int w, int h, const std::uint8_t *pixel) {
  const std::size_t bpp = std::size_t(format_.bytes_per_pixel());
  for (int r = 0; r < h; ++r) {
    std::uint8_t *dst = framebuffer_.data() + std::size_t(y + r) * stride() + std::size_t(x) * bpp;
    for (int i = 0; i < w; ++i)
      std::memcpy(dst + std::size_t(i) * bpp, pixel, bpp);
  }
}

bool RfbClient::read_hextile(int x, int y, int w, int h, std::string *error) {
  const std::size_t bpp = std::size_t(format_.bytes_per_pixel());
  // Declared outside the loops because a tile that sends no colour of its own reuses the one from
  // an earlier tile.
  std::uint8_t background[4] = {0}, foreground[4] = {0};
  const auto closed = [error] {
    *error = "The server closed the connection";
    return false;
  };
  for (int ty = y; ty < y + h; ty += 16) {
    // Tiles at the right and bottom edges may be smaller: a width of 20 gives tiles of 16 and 4.
    const int th = std::min(16, y + h - ty);
    for (int tx = x; tx < x + w; tx += 16) {
      const int tw = std::min(16, x + w - tx);
      std::uint8_t mask = 0;
      if (!stream_.read(&mask, 1))
        return closed();
      if (mask & kHextileRaw) {
        if (!read_raw(tx, ty, tw, th))
          return closed();
        continue;
      }
      if ((mask & kHextileBackground) && !stream_.read(background, bpp))
        return closed();
      // The whole tile is painted first, even with an inherited background, and the subrectangles
      // then go on top in the order they arrive.
      fill(tx, ty, tw, th, background);
      if ((mask & kHextileForeground) && !stream_.read(foreground, bpp))
        return closed();
      // Tested after the foreground is read, since a tile can set that colour for later tiles
      // without having subrectangles.
      if (!(mask & kHextileAnySubrects))
        continue;
      std::uint8_t count = 0;
      if (!stream_.read(&count, 1))
        return closed();
      for (int i = 0; i < count; ++i) {
        std::uint8_t colour[4];
        const std::uint8_t *pixel = foreground;
        if (mask & kHextileSubrectsColoured) {
          if (!stream_.read(colour, bpp))
            return closed();
          pixel = colour;
        }
        std::uint8_t geometry[2];
        if (!stream_.read(geometry, 2))
          return closed();
        // Each nibble holds one value, with sizes stored less one: the bytes 0x21 0x30 mean
        // position 2,1 and size 4 by 1.
        const int sx = geometry[0] >> 4, sy = geometry[0] & 15;
        const int sw = (geometry[1] >> 4) + 1, sh = (geometry[1] & 15) + 1;
        // Compared with the real tile size, not 16, so that a small edge tile cannot paint past
        // the rectangle.
        if (sx + sw > tw || sy + sh > th) {
          *error = "The server sent a hextile subrectangle outside its tile";
          return false;
        }
        fill(tx + sx, ty + sy, sw, sh, pixel);
      }
    }
  }
  return true;
}

VideoLayout RfbClient::layout() const {
  VideoLayout l;
  l.bpp = format_.bits_per_pixel;
  std::uint32_t r = std::uint32_t(format_.red_max) << format_.red_shift;
  std::uint32_t g = std::uint32_t(format_.green_max) << format_.green_shift;
  std::uint32_t b = std::uint32_t(format_.blue_max) << format_.blue_shift;
  // The swap below moves the mask bits but does not change their number, so the depth holds either
  // way.
  l.depth = bit_count(r | g | b);
  l.endianness = format_.big_endian ? G_BIG_ENDIAN : G_LITTLE_ENDIAN;
  // 32-bit pixels are described in big-endian order, as the video caps of this system do.
  if (l.bpp == 32 && !format_.big_endian) {
    // Red with maximum 255 at shift 16 has the mask 0x00ff0000 and becomes 0x0000ff00. Only the
    // description changes; the pixel bytes stay as they are.
    r = GUINT32_SWAP_LE_BE(r);
    g = GUINT32_SWAP_LE_BE(g);
    b = GUINT32_SWAP_LE_BE(b);
    l.endianness = G_BIG_ENDIAN;
  }
  l.red_mask = r;
  l.green_mask = g;
  l.blue_mask = b;
  return l;
}

// The region must lie inside the framebuffer, as nothing is checked here, and out needs height
// times width times bytes per pixel. Rows are written back to back: 100 pixels of 4 bytes put row
// 1 at offset 400.
void RfbClient::copy_region(int x, int y, int width, int height, std::uint8_t *out) const {
  const std::size_t bpp = std::size_t(format_.bytes_per_pixel());
  const std::size_t row = std::size_t(width) * bpp;
  for (int r = 0; r < height; ++r)
    std::memcpy(out + std::size_t(r) * row,
                framebuffer_.data() + std::size_t(y + r) * stride() + std::size_t(x) * bpp, row);
}

}  // namespace pmf::librfb
