// The VMnc screen-recording format: packets of RFB framebuffer-update rectangles painted into
// a persistent screen image (raw, copy, hextile), and the pseudo-rectangles "WMVd" to "WMVj"
// carrying the cursor, the pixel format and VM state. Plain C++: the element (pmfvmncdec)
// turns the pixel format into caps and the image into frames.
#pragma once

#include <glib.h>

#include <cstdint>
#include <vector>

namespace pmf::vmnc {

inline constexpr gint32 kTypeRaw = 0;
inline constexpr gint32 kTypeCopy = 1;
inline constexpr gint32 kTypeHextile = 5;
inline constexpr gint32 kTypeWMVd = 0x574D5664;
inline constexpr gint32 kTypeWMVe = 0x574D5665;
inline constexpr gint32 kTypeWMVf = 0x574D5666;
inline constexpr gint32 kTypeWMVg = 0x574D5667;
inline constexpr gint32 kTypeWMVh = 0x574D5668;
inline constexpr gint32 kTypeWMVi = 0x574D5669;
inline constexpr gint32 kTypeWMVj = 0x574D566A;

// Results of the handlers besides a length.
inline constexpr int kNeedMore = -2;
inline constexpr int kInvalid = -1;

enum class CursorType { kColour = 0, kAlpha = 1 };

struct Cursor {
  CursorType type = CursorType::kColour;
  bool visible = false;
  int x = 0, y = 0;
  int width = 0, height = 0;
  int hot_x = 0, hot_y = 0;
  int bytes_per_pixel = 0;         // of the pixel format the images were stored for
  std::vector<guint8> cursordata;  // the AND image, or the alpha image
  std::vector<guint8> cursormask;  // the XOR image
};

struct RFBFormat {
  int width = 0, height = 0;
  int stride = 0;  // bytes per row
  int bytes_per_pixel = 0;
  int depth = 0;
  bool big_endian = false;
  guint8 descriptor[16] = {};
};

struct RfbRectangle {
  guint16 x, y, width, height;
  gint32 type;
};

// What the element needs to describe the output after a pixel format: the masks, the
// endianness of the caps, bits per pixel and depth.
struct OutputFormat {
  guint32 red_mask, green_mask, blue_mask;
  int endianness;  // 1234 or 4321
  int bpp, depth;
};

class Decoder {
 public:
  // The packet at the start of |data|: its length, kNeedMore when the data ends before it,
  // kInvalid when it is not valid. With |decode| false the packet is only walked: nothing is
  // painted or allocated, but pixel formats and the cursor position are still taken in.
  int handle_packet(const guint8 *data, int len, bool decode);

  // Forgets format, image and cursor.
  void reset();

  // Whether a decoded pixel format asks for new output caps (cleared by taking them).
  bool take_new_format(OutputFormat *out);
  // Whether output caps exist for the current image (set by the element once it made them).
  void set_have_caps(bool have) { have_caps_ = have; }

  const RFBFormat &format() const { return format_; }
  bool have_format() const { return have_format_; }
  const Cursor &cursor() const { return cursor_; }
  std::size_t frame_size() const { return image_.size(); }
  // The image with the cursor drawn on it, into |out| of frame_size() bytes.
  void render(guint8 *out) const;

 private:
  int handle_rectangle(const RfbRectangle &rect, const guint8 *data, int len, bool decode);
  int handle_raw(const RfbRectangle &rect, const guint8 *data, int len, bool decode);
  int handle_copy(const RfbRectangle &rect, const guint8 *data, int len, bool decode);
  int handle_hextile(const RfbRectangle &rect, const guint8 *data, int len, bool decode);
  int handle_wmvd(const RfbRectangle &rect, const guint8 *data, int len, bool decode);
  int handle_wmve(const RfbRectangle &rect, const guint8 *data, int len, bool decode);
  int handle_wmvi(const RfbRectangle &rect, const guint8 *data, int len, bool decode);
  void fill(int x, int y, int width, int height, const guint8 *pixel);

  RFBFormat format_;
  bool have_format_ = false;
  Cursor cursor_;
  std::vector<guint8> image_;
  int image_width_ = 0, image_height_ = 0, image_bpp_ = 0;  // what image_ was allocated for
  bool have_caps_ = false;
  bool new_format_ = false;
  OutputFormat output_ = {};
};

}  // namespace pmf::vmnc
