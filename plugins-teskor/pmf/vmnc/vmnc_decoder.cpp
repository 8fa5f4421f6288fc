// The VMnc packet walker and painter.

#include "plugins-teskor/pmf/vmnc/vmnc_decoder.h"

#include <pmf/cxx/bytecursor.h>
#include <pmf/pmf.h>

#include <algorithm>
#include <cstring>

// Walks a VMnc packet rectangle by rectangle and applies each one to state that lasts between
// packets: the pixel format, the screen image and the cursor. handle_packet reads the headers,
// handle_rectangle checks and dispatches, and each handler returns the payload bytes it used or a
// negative code that ends the walk. A WMVi rectangle has to come before the others, which need its
// pixel size and screen bounds. The cursor is drawn by render on the output copy, so moving it
// leaves the image untouched.
PMF_DEBUG_CATEGORY_EXTERN(pmf_vmnc_dec_debug);
#define PMF_CAT_DEFAULT pmf_vmnc_dec_debug

namespace pmf::vmnc {

namespace {

guint16 be16(const guint8 *p) {
  return load_be<guint16>(p);
}

// A colour's mask in a pixel: its big-endian 16-bit maximum at |max| moved up by |shift|. Bits
// moved past the 32 of the widest pixel are gone; a stream's shift of 32 or more leaves none.
guint32 colour_mask(const guint8 *max, guint8 shift) {
  // A maximum of 31 with shift 11 gives 0xF800. The test is needed because C++ leaves a shift of a
  // 32-bit value by 32 or more undefined.
  return shift < 32 ? guint32(be16(max)) << shift : 0;
}

}  // namespace

// output_ keeps its old value, which take_new_format does not hand out while new_format_ is false.
void Decoder::reset() {
  format_ = RFBFormat();
  have_format_ = false;
  cursor_ = Cursor();
  image_.clear();
  image_width_ = image_height_ = image_bpp_ = 0;
  have_caps_ = false;
  new_format_ = false;
}

bool Decoder::take_new_format(OutputFormat *out) {
  if (!new_format_)
    return false;
  *out = output_;
  new_format_ = false;
  return true;
}

// A packet is a 4-byte header with the rectangle count in bytes 2 and 3, then for each rectangle a
// 12-byte header and its payload. A packet with a single WMVi is 4 + 12 + 16 = 32 bytes long. A
// result that is not negative is at least 4, so a caller stepping through a buffer always moves
// on.
int Decoder::handle_packet(const guint8 *data, int len, bool decode) {
  if (len < 4) {
    PMF_LOG("Packet too short");
    return kNeedMore;
  }
  if (data[0] != 0) {
    PMF_WARNING("Packet type unknown: %d", data[0]);
    return kInvalid;
  }
  const int count = be16(data + 2);
  if (count == 0)
    return 4;
  if (len < 16) {
    PMF_LOG("Packet too short for rectangle header: %d < %d", len, 16);
    return kNeedMore;
  }
  int offset = 4;
  for (int i = 0; i < count; ++i) {
    PMF_LOG("Reading rectangle %d", i);
    if (offset + 12 > len) {
      PMF_LOG("Packet too short for rectangle header: %d < %d", len, offset + 12);
      return kNeedMore;
    }
    const guint8 *h = data + offset;
    const RfbRectangle rect = {be16(h), be16(h + 2), be16(h + 4), be16(h + 6),
                               gint32(load_be<guint32>(h + 8))};
    // The handler sees only the bytes after its header. When it fails, the rectangles before it
    // stay applied, and its code is passed on so that the caller can tell missing bytes from bad
    // ones.
    const int consumed = handle_rectangle(rect, h + 12, len - offset - 12, decode);
    if (consumed < 0) {
      PMF_LOG("Error calling rectangle handler");
      return consumed;
    }
    offset += 12 + consumed;
  }
  return offset;
}

int Decoder::handle_rectangle(const RfbRectangle &rect, const guint8 *data, int len, bool decode) {
  // Handled ahead of the checks below because this rectangle is what sets the format and the
  // bounds they test.
  if (rect.type == kTypeWMVi)
    return handle_wmvi(rect, data, len, decode);
  if (!have_format_) {
    PMF_WARNING("Received packet without WMVi: %d", rect.type);
    return kInvalid;
  }
  // The 16-bit fields are added as ints, so 65535 + 65535 does not wrap. The handlers index by
  // rect without testing it again.
  if (rect.x + rect.width > format_.width || rect.y + rect.height > format_.height) {
    PMF_WARNING("Rectangle out of range, type %d", rect.type);
    return kInvalid;
  }
  switch (rect.type) {
    case kTypeRaw:
      return handle_raw(rect, data, len, decode);
    case kTypeCopy:
      return handle_copy(rect, data, len, decode);
    case kTypeHextile:
      return handle_hextile(rect, data, len, decode);
    case kTypeWMVd:
      return handle_wmvd(rect, data, len, decode);
    case kTypeWMVe:
      return handle_wmve(rect, data, len, decode);
    // The position is in the rectangle header itself, so there is no payload to skip. It is taken
    // in when walking as well as when decoding.
    case kTypeWMVf:
      cursor_.x = rect.x;
      cursor_.y = rect.y;
      return 0;
    case kTypeWMVg:
    // These payloads change nothing here, but they must be counted or the next header would be
    // read from the wrong place.
    case kTypeWMVh: {
      const int need = rect.type == kTypeWMVg ? 10 : 4;
      if (len < need) {
        PMF_LOG("Keyboard data too short");
        return kNeedMore;
      }
      return need;
    }
    case kTypeWMVj:
      if (len < 2) {
        PMF_LOG("VM state data too short");
        return kNeedMore;
      }
      return 2;
    default:
      PMF_WARNING("Unknown rectangle type");
      return kInvalid;
  }
}

// Takes in a new pixel format and screen size from a 16-byte payload. A walk updates format_ too,
// because later rectangles of the packet can only be measured with the new pixel size; the image
// and the output format wait for the decoding pass.
int Decoder::handle_wmvi(const RfbRectangle &rect, const guint8 *data, int len, bool decode) {
  if (len < 16) {
    PMF_LOG("Bad WMVi rect: too short");
    return kNeedMore;
  }
  if (have_caps_ && std::memcmp(data, format_.descriptor, 13) == 0 &&
      image_width_ == format_.width && image_height_ == format_.height &&
      image_bpp_ == format_.bytes_per_pixel)
    return 16;
  std::memcpy(format_.descriptor, data, 16);
  if (rect.x != 0 || rect.y != 0) {
    PMF_WARNING("Bad WMVi rect: wrong coordinates");
    return kInvalid;
  }
  const int bpp = data[0];
  format_.depth = data[1];
  format_.big_endian = data[2] != 0;
  // With these sizes a pixel takes 1, 2 or 4 bytes, which fill and the 4-byte colours of
  // handle_hextile depend on.
  if (bpp != 8 && bpp != 16 && bpp != 32) {
    PMF_WARNING("Bad bpp value: %d", bpp);
    return kInvalid;
  }
  if (data[3] == 0) {
    PMF_WARNING("Paletted video not supported");
    return kInvalid;
  }
  // The image is allocated whole: a screen beyond any real one is refused.
  constexpr std::size_t kMaxImageBytes = std::size_t(1) << 28;
  // The limit is 268435456 bytes, which a screen of 8192 x 8192 pixels of 4 bytes just reaches.
  if (std::size_t(rect.width) * rect.height * std::size_t(bpp / 8) > kMaxImageBytes) {
    PMF_WARNING("Bad WMVi rect: %dx%d is too large", rect.width, rect.height);
    return kInvalid;
  }
  format_.bytes_per_pixel = bpp / 8;
  format_.width = rect.width;
  format_.height = rect.height;
  // Rows follow each other without padding: 640 pixels of 4 bytes make a stride of 2560.
  format_.stride = format_.bytes_per_pixel * format_.width;
  have_format_ = true;
  // Cursor images stored for another pixel size no longer match the frame.
  if (cursor_.bytes_per_pixel != format_.bytes_per_pixel) {
    cursor_.cursordata.clear();
    cursor_.cursormask.clear();
    cursor_.width = cursor_.height = 0;
  }
  guint32 red = colour_mask(data + 4, data[10]);
  guint32 green = colour_mask(data + 6, data[11]);
  guint32 blue = colour_mask(data + 8, data[12]);
  int endianness = 1234;
  // Masks of 32-bit pixels are given for bytes read in big-endian order. A red maximum of 255 with
  // shift 16 is 0x00FF0000; for little-endian pixels the swap makes it 0x0000FF00, the third byte
  // in memory.
  if (bpp == 32) {
    endianness = 4321;
    if (!format_.big_endian) {
      red = GUINT32_SWAP_LE_BE(red);
      green = GUINT32_SWAP_LE_BE(green);
      blue = GUINT32_SWAP_LE_BE(blue);
    }
  }
  if (decode) {
    output_ = {red, green, blue, endianness, bpp, format_.depth};
    new_format_ = true;
    // The new screen starts with all bytes zero, and whatever was painted before is lost.
    image_.assign(std::size_t(format_.height) * std::size_t(format_.stride), 0);
    image_width_ = format_.width;
    image_height_ = format_.height;
    // The image's own size is kept apart from format_, which a walk may already have moved on.
    image_bpp_ = format_.bytes_per_pixel;
    PMF_LOG("Allocated image data at %p", static_cast<void *>(image_.data()));
  } else {
    PMF_LOG("Parsing, not setting caps");
  }
  return 16;
}

int Decoder::handle_raw(const RfbRectangle &rect, const guint8 *data, int len, bool decode) {
  const std::size_t row = std::size_t(rect.width) * std::size_t(format_.bytes_per_pixel);
  // A 10 x 4 rectangle of 4-byte pixels has rows of 40 bytes and needs 160.
  const std::size_t need = row * rect.height;
  if (std::size_t(len) < need) {
    PMF_LOG("Raw data too short");
    return kNeedMore;
  }
  if (decode && !image_.empty()) {
    for (int r = 0; r < rect.height; ++r)
      std::memcpy(&image_[std::size_t(rect.y + r) * std::size_t(format_.stride) +
                          std::size_t(rect.x) * std::size_t(format_.bytes_per_pixel)],
                  data + row * std::size_t(r), row);
  }
  // The value fits an int, as it is no larger than len.
  return int(need);
}

int Decoder::handle_copy(const RfbRectangle &rect, const guint8 *data, int len, bool decode) {
  if (len < 4) {
    PMF_LOG("Copy data too short");
    return kNeedMore;
  }
  // A walk needs only the length, so the source position is left unchecked until the packet is
  // decoded.
  if (!decode)
    return 4;
  const int src_x = be16(data), src_y = be16(data + 2);
  if (src_x + rect.width > format_.width || src_y + rect.height > format_.height) {
    PMF_WARNING("Source rectangle out of range");
    return kInvalid;
  }
  if (image_.empty())
    return 4;
  const std::size_t stride = std::size_t(format_.stride);
  const std::size_t bpp = std::size_t(format_.bytes_per_pixel);
  const std::size_t row = std::size_t(rect.width) * bpp;
  // Rows move with overlap allowed; going away from the destination's side keeps each source
  // row intact until it has been read, whatever the horizontal direction.
  auto move_row = [&](int r) {
    std::memmove(&image_[std::size_t(rect.y + r) * stride + std::size_t(rect.x) * bpp],
                 &image_[std::size_t(src_y + r) * stride + std::size_t(src_x) * bpp], row);
  };
  // Moving 3 rows from y 0 to y 1 goes 2, 1, 0; the other way round, row 1 would be overwritten
  // before it was read. With equal y the order does not matter, and memmove deals with the
  // sideways overlap.
  if (rect.y > src_y) {
    for (int r = rect.height - 1; r >= 0; --r)
      move_row(r);
  } else {
    for (int r = 0; r < rect.height; ++r)
      move_row(r);
  }
  return 4;
}

namespace {

// A |width| x |height| area of |kBytes|-byte pixels at |dst| set to |pixel|. The pixel is
// repeated into a 16-byte pattern (it may lie in the image, so it is read once), and rows are
// written 16 bytes at a time, then the pixels left over one by one.
template <int kBytes>
void fill_area(guint8 *dst, std::size_t stride, int width, int height, const guint8 *pixel) {
  guint8 pattern[16];
  for (int i = 0; i < 16; i += kBytes)
    std::memcpy(pattern + i, pixel, kBytes);
  const std::size_t row = std::size_t(width) * kBytes;
  // Rounds the row down to a multiple of 16: 5 pixels of 4 bytes are 20 bytes, written as one
  // block of 16 and one single pixel.
  const std::size_t wide = row & ~std::size_t(15);
  for (int r = 0; r < height; ++r, dst += stride) {
    std::size_t at = 0;
    for (; at < wide; at += 16)
      std::memcpy(dst + at, pattern, 16);
    for (; at < row; at += kBytes)
      std::memcpy(dst + at, pattern, kBytes);
  }
}

}  // namespace

// Takes screen coordinates. The caller must have checked the area against the screen and made sure
// that the image is not empty.
void Decoder::fill(int x, int y, int width, int height, const guint8 *pixel) {
  const std::size_t bpp = std::size_t(format_.bytes_per_pixel);
  const std::size_t stride = std::size_t(format_.stride);
  guint8 *dst = &image_[std::size_t(y) * stride + std::size_t(x) * bpp];
  switch (bpp) {
    case 1:
      fill_area<1>(dst, stride, width, height, pixel);
      break;
    case 2:
      fill_area<2>(dst, stride, width, height, pixel);
      break;
    default:
      fill_area<4>(dst, stride, width, height, pixel);
      break;
  }
}

// Goes through the rectangle in tiles of 16 x 16, left to right and top to bottom, each led by a
// flag byte that says what follows. The length is known only at the end, so a walk reads every
// flag and count just as decoding does. Tiles painted before data runs out stay painted.
int Decoder::handle_hextile(const RfbRectangle &rect, const guint8 *data, int len, bool decode) {
  const int bpp = format_.bytes_per_pixel;
  // Both colours carry over from tile to tile, as a tile without flag 0x02 or 0x04 uses the last
  // one given. They start at zero for each rectangle.
  guint8 background[4] = {}, foreground[4] = {};
  int pos = 0;
  const bool paint = decode && !image_.empty();
  for (int ty = 0; ty < rect.height; ty += 16) {
    // Tiles at the right and bottom edges are cut to what is left: a width of 20 gives tiles of 16
    // and 4.
    const int th = std::min(16, rect.height - ty);
    for (int tx = 0; tx < rect.width; tx += 16) {
      const int tw = std::min(16, rect.width - tx);
      const int x = rect.x + tx, y = rect.y + ty;
      if (pos + 1 > len)
        return kNeedMore;
      const guint8 flags = data[pos++];
      // The tile comes as plain pixels, and its other flag bits are ignored.
      if (flags & 0x01) {
        const int need = tw * th * bpp;
        if (pos + need > len)
          return kNeedMore;
        if (paint)
          for (int r = 0; r < th; ++r)
            std::memcpy(&image_[std::size_t(y + r) * std::size_t(format_.stride) +
                                std::size_t(x) * std::size_t(bpp)],
                        data + pos + r * tw * bpp, std::size_t(tw * bpp));
        pos += need;
        continue;
      }
      if (flags & 0x02) {
        if (pos + bpp > len)
          return kNeedMore;
        std::memcpy(background, data + pos, std::size_t(bpp));
        pos += bpp;
      }
      if (flags & 0x04) {
        if (pos + bpp > len)
          return kNeedMore;
        std::memcpy(foreground, data + pos, std::size_t(bpp));
        pos += bpp;
      }
      int subrects = 0;
      if (flags & 0x08) {
        if (pos + 1 > len)
          return kNeedMore;
        subrects = data[pos++];
      }
      // The background covers the whole tile first, since the subrectangles are painted over it. A
      // flag byte of 0 thus paints a tile in the last background colour.
      if (paint)
        fill(x, y, tw, th, background);
      for (int s = 0; s < subrects; ++s) {
        const guint8 *colour = foreground;
        // With this flag each subrectangle brings its own colour, and the foreground kept for
        // later tiles is left as it was.
        if (flags & 0x10) {
          if (pos + bpp > len)
            return kNeedMore;
          colour = data + pos;
          pos += bpp;
        }
        if (pos + 2 > len)
          return kNeedMore;
        // Position and size are packed in half bytes, the size less one: bytes 0x23 and 0x10 mean
        // x 2, y 3, width 2, height 1.
        const int sx = data[pos] >> 4, sy = data[pos] & 15;
        const int sw = (data[pos + 1] >> 4) + 1, sh = (data[pos + 1] & 15) + 1;
        pos += 2;
        // Half bytes can reach past a tile, as x 15 with width 16 does, so the sum is tested
        // against the cut tile size.
        if (sx + sw > tw || sy + sh > th) {
          PMF_WARNING("Subrect out of bounds: %d-%d x %d-%d extends outside %dx%d", sx, sw, sy, sh,
                      tw, th);
          return kInvalid;
        }
        if (paint)
          fill(x + sx, y + sy, sw, sh, colour);
      }
    }
  }
  return pos;
}

// Stores a cursor shape for render to draw. The rectangle's x and y are the hot spot within the
// shape, not a place on the screen; that comes from WMVf.
int Decoder::handle_wmvd(const RfbRectangle &rect, const guint8 *data, int len, bool decode) {
  if (len < 2) {
    PMF_LOG("Cursor data too short");
    return kNeedMore;
  }
  const std::size_t pixels = std::size_t(rect.width) * rect.height;
  std::size_t need;
  // A colour cursor holds two images in the screen's pixel size, an alpha cursor one of 4 bytes a
  // pixel. For 16 x 16 at 4 bytes that is 2 + 2 * 1024 = 2050 against 2 + 1024 = 1026.
  if (data[0] == 0) {
    need = 2 + 2 * pixels * std::size_t(format_.bytes_per_pixel);
  } else if (data[0] == 1) {
    need = 2 + pixels * 4;
  } else {
    PMF_WARNING("Unknown cursor type: %d", data[0]);
    return kInvalid;
  }
  if (std::size_t(len) < need) {
    PMF_LOG("Cursor data too short");
    return kNeedMore;
  }
  if (decode) {
    cursor_.type = data[0] == 0 ? CursorType::kColour : CursorType::kAlpha;
    cursor_.width = rect.width;
    cursor_.height = rect.height;
    cursor_.hot_x = rect.x;
    cursor_.hot_y = rect.y;
    cursor_.bytes_per_pixel = format_.bytes_per_pixel;
    if (data[0] == 0) {
      const std::size_t image = pixels * std::size_t(format_.bytes_per_pixel);
      // The AND image comes first in the data and the XOR image directly after it.
      cursor_.cursordata.assign(data + 2, data + 2 + image);
      cursor_.cursormask.assign(data + 2 + image, data + 2 + 2 * image);
    } else {
      cursor_.cursordata.assign(data + 2, data + 2 + pixels * 4);
      cursor_.cursormask.clear();
    }
  }
  return int(need);
}

int Decoder::handle_wmve(const RfbRectangle &, const guint8 *data, int len, bool decode) {
  if (len < 2) {
    PMF_LOG("Cursor data too short");
    return kNeedMore;
  }
  // Visibility is bit 0 of the second byte, and unlike the position it changes only when decoding.
  if (decode)
    cursor_.visible = (data[1] & 0x01) != 0;
  return 2;
}

void Decoder::render(guint8 *out) const {
  // Before a screen format, or for a screen of no pixels, the frame has no bytes.
  if (image_.empty())
    return;
  std::memcpy(out, image_.data(), image_.size());
  if (!cursor_.visible || cursor_.width == 0 || cursor_.height == 0)
    return;
  if (cursor_.type == CursorType::kAlpha) {
    PMF_WARNING("Alpha composited cursors not yet implemented");
    return;
  }
  const int bpp = format_.bytes_per_pixel;
  const std::size_t expected = std::size_t(cursor_.width) * cursor_.height * std::size_t(bpp);
  // Both images must hold exactly one pixel of the current size for each cursor position, or the
  // index below would run past their ends.
  if (cursor_.bytes_per_pixel != bpp || cursor_.cursordata.size() != expected ||
      cursor_.cursormask.size() != expected)
    return;
  // The hot spot is the point of the shape that lies on the cursor position. With x 5 and hot spot
  // 8, left is -3, so drawing starts at screen column 0 with column 3 of the shape.
  const int left = cursor_.x - cursor_.hot_x, top = cursor_.y - cursor_.hot_y;
  const int x0 = std::max(left, 0), y0 = std::max(top, 0);
  const int x1 = std::min(left + cursor_.width, format_.width);
  const int y1 = std::min(top + cursor_.height, format_.height);
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const std::size_t c = (std::size_t(y - top) * cursor_.width + std::size_t(x - left)) * bpp;
      guint8 *p = out + std::size_t(y) * std::size_t(format_.stride) + std::size_t(x) * bpp;
      // AND 0xFF with XOR 0 keeps the screen byte, AND 0 puts the XOR byte in its place, and 0xFF
      // in both inverts it.
      for (int k = 0; k < bpp; ++k)
        p[k] = guint8((p[k] & cursor_.cursordata[c + k]) ^ cursor_.cursormask[c + k]);
    }
  }
}

}  // namespace pmf::vmnc
