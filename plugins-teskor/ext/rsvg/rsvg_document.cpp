// SVG documents with librsvg and cairo.

#include "plugins-teskor/ext/rsvg/rsvg_document.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pmf::rsvg {

namespace {

// Loads tried at candidate end tags of one document before waiting for the stream's end.
constexpr int kMaxTries = 64;

// The reason librsvg gave, freeing it.
std::string take_message(GError **error) {
  // Falls back to a fixed text when no error was set, which is also the case after a successful
  // load; the callers then discard the text.
  std::string message = *error ? (*error)->message : "unknown librsvg error";
  g_clear_error(error);
  return message;
}

struct IntrinsicSize {
  double width;
  double height;
};

std::optional<IntrinsicSize> intrinsic_size(RsvgHandle *handle) {
  double width = 0, height = 0;
  // This fails unless both sides convert to pixels, as with width="100%". The view box then
  // supplies both sides, so a document with viewBox "0 0 24 24" counts as 24x24.
  if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height)) {
    gboolean has_width = FALSE, has_height = FALSE, has_viewbox = FALSE;
    RsvgLength w{}, h{};
    RsvgRectangle viewbox{};
    rsvg_handle_get_intrinsic_dimensions(handle, &has_width, &w, &has_height, &h, &has_viewbox,
                                         &viewbox);
    if (!has_viewbox)
      return std::nullopt;
    width = viewbox.width;
    height = viewbox.height;
  }
  // Sides beyond what an int holds cannot be rendered anyway.
  constexpr double kLargest = 1 << 30;
  // Written as a negated conjunction so that NaN is refused too, since every comparison with it is
  // false. The upper bound of 2^30 lets document_size round up and still fit an int.
  if (!(width > 0 && width <= kLargest && height > 0 && height <= kLargest))
    return std::nullopt;
  return IntrinsicSize{width, height};
}

// One deleter type with two overloads serves both cairo pointers. In draw the context is declared
// after its surface and so is destroyed before it.
struct CairoDestroy {
  void operator()(cairo_t *cr) const noexcept { cairo_destroy(cr); }
  void operator()(cairo_surface_t *surface) const noexcept { cairo_surface_destroy(surface); }
};

// Draws the whole document stretched over |width| x |height| at (|x|, |y|) of a premultiplied
// BGRA surface over |data|.
bool draw(RsvgHandle *handle, std::uint8_t *data, int surface_width, int surface_height, int stride,
          double x, double y, double width, double height) {
  const std::optional<IntrinsicSize> size = intrinsic_size(handle);
  if (!size)
    return false;
  std::unique_ptr<cairo_surface_t, CairoDestroy> surface(cairo_image_surface_create_for_data(
      data, CAIRO_FORMAT_ARGB32, surface_width, surface_height, stride));
  // cairo reports a failed creation, such as an unsuitable stride, through the status of the
  // surface it returns and not through a null pointer.
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
    return false;
  std::unique_ptr<cairo_t, CairoDestroy> cr(cairo_create(surface.get()));
  // Translating before scaling keeps x and y in surface pixels. A 200x100 document drawn 100x100
  // at x -20 is scaled by 0.5 across, so its column 40 lands at 40 * 0.5 - 20 = 0.
  cairo_translate(cr.get(), x, y);
  cairo_scale(cr.get(), width / size->width, height / size->height);
  // The viewport has the document's own size and the cairo matrix does the stretching; librsvg
  // would fit the document into a stretched viewport proportionally.
  const RsvgRectangle viewport{0, 0, size->width, size->height};
  GError *error = nullptr;
  const bool ok = rsvg_handle_render_document(handle, cr.get(), &viewport, &error);
  g_clear_error(&error);
  // Drawing still pending has to reach the memory before the callers read the pixels directly.
  cairo_surface_flush(surface.get());
  return ok && cairo_status(cr.get()) == CAIRO_STATUS_SUCCESS;
}

// Divides by 255 with rounding and no division, for products of two bytes: 25400 becomes 25528,
// plus 99 is 25627, and shifted gives 100, where 25400 / 255 is 99.6.
inline std::uint32_t div255(std::uint32_t v) {
  v += 128;
  return (v + (v >> 8)) >> 8;
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Whether |c| may follow a tag name.
bool ends_name(char c) {
  return is_space(c) || c == '>' || c == '/';
}

}  // namespace

HandlePtr load_document(std::span<const std::uint8_t> bytes, std::string *error) {
  GError *err = nullptr;
  HandlePtr handle(rsvg_handle_new_from_data(bytes.data(), bytes.size(), &err));
  const std::string message = take_message(&err);
  if (!handle && error)
    *error = message;
  return handle;
}

HandlePtr load_document_file(const char *path, std::string *error) {
  GError *err = nullptr;
  HandlePtr handle(rsvg_handle_new_from_file(path, &err));
  const std::string message = take_message(&err);
  if (!handle && error)
    *error = message;
  return handle;
}

std::optional<PixelSize> document_size(RsvgHandle *handle) {
  const std::optional<IntrinsicSize> size = intrinsic_size(handle);
  if (!size)
    return std::nullopt;
  // Rounding up keeps a fractional edge: 10.2 by 5 gives 11x5, and rendering at that size
  // stretches the document slightly to fill it.
  return PixelSize{static_cast<int>(std::ceil(size->width)),
                   static_cast<int>(std::ceil(size->height))};
}

bool render_bgra(RsvgHandle *handle, int width, int height, std::uint8_t *data, int stride) {
  // cairo draws over what is already there, so old bytes would show through. Just the pixels of
  // each row are cleared; padding up to the stride is left alone.
  for (int y = 0; y < height; y++)
    std::memset(data + static_cast<std::size_t>(y) * stride, 0,
                static_cast<std::size_t>(width) * 4);
  if (!draw(handle, data, width, height, stride, 0, 0, width, height))
    return false;
  // cairo's ARGB32 is premultiplied and native-endian: blue, green, red, alpha in memory on a
  // little-endian machine.
  static_assert(G_BYTE_ORDER == G_LITTLE_ENDIAN, "BGRA byte order assumes little-endian");
  for (int y = 0; y < height; y++) {
    std::uint8_t *p = data + static_cast<std::size_t>(y) * stride;
    for (int x = 0; x < width; x++, p += 4) {
      const std::uint32_t a = p[3];
      // Alpha 0 would divide by zero, and at 255 premultiplied and straight values are equal.
      if (a == 0 || a == 255)
        continue;
      // Undoes the premultiplication with rounding: a byte of 64 at alpha 128 becomes (64 * 255 +
      // 64) / 128 = 128.
      for (int c = 0; c < 3; c++)
        p[c] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (p[c] * 255 + a / 2) / a));
    }
  }
  return true;
}

Overlay Overlay::render(RsvgHandle *handle, const Placement &placement, int frame_width,
                        int frame_height) {
  Overlay overlay;
  if (placement.width <= 0 || placement.height <= 0)
    return overlay;
  // Clips the placement to the frame, in 64 bits because x plus width can exceed an int. At x -20
  // and width 100 on a 50 pixel frame the range is 0 to 50, so just those 50 columns get memory.
  const std::int64_t x0 = std::max<std::int64_t>(placement.x, 0);
  const std::int64_t y0 = std::max<std::int64_t>(placement.y, 0);
  const std::int64_t x1 =
      std::min<std::int64_t>(std::int64_t{placement.x} + placement.width, frame_width);
  const std::int64_t y1 =
      std::min<std::int64_t>(std::int64_t{placement.y} + placement.height, frame_height);
  if (x1 <= x0 || y1 <= y0)
    return overlay;
  const int width = static_cast<int>(x1 - x0), height = static_cast<int>(y1 - y0);
  const int stride = width * 4;
  // The trailing parentheses zero the memory, which makes every pixel the document does not touch
  // transparent.
  std::unique_ptr<std::uint8_t[]> pixels(
      new std::uint8_t[static_cast<std::size_t>(stride) * height]());
  // The full placement size goes in with the offset relative to the clipped corner (-20 in the
  // case above), so clipping does not change the scale.
  if (!draw(handle, pixels.get(), width, height, stride, static_cast<double>(placement.x - x0),
            static_cast<double>(placement.y - y0), placement.width, placement.height))
    return overlay;
  // The fields are filled after the drawing succeeded; until then the sides are 0 and the overlay
  // counts as empty.
  overlay.left_ = static_cast<int>(x0);
  overlay.top_ = static_cast<int>(y0);
  overlay.width_ = width;
  overlay.height_ = height;
  overlay.pixels_ = std::move(pixels);
  return overlay;
}

void Overlay::blend(std::uint8_t *frame, int stride, bool has_alpha) const {
  for (int j = 0; j < height_; j++) {
    const std::uint8_t *s = pixels_.get() + static_cast<std::size_t>(j) * width_ * 4;
    std::uint8_t *d =
        frame + static_cast<std::size_t>(top_ + j) * stride + static_cast<std::size_t>(left_) * 4;
    for (int i = 0; i < width_; i++, s += 4, d += 4) {
      const std::uint32_t a = s[3];
      if (a == 0)
        continue;
      const std::uint32_t da = d[3];
      if (!has_alpha || da == 255) {
        // The source is already multiplied by its alpha, so it is added as it is: 64 at alpha 128
        // over 200 gives 64 + 100 = 164. A premultiplied byte does not exceed its alpha, so the
        // sum stays within 255.
        for (int c = 0; c < 3; c++)
          d[c] = static_cast<std::uint8_t>(s[c] + div255(d[c] * (255 - a)));
        continue;
      }
      // Straight alpha on the frame: out = (src + dst * da * (1 - a)) / (a + da * (1 - a)),
      // in units of 255 * 255.
      const std::uint32_t out_alpha = a * 255 + da * (255 - a);
      for (int c = 0; c < 3; c++) {
        // With source 64 at alpha 128 over 200 at alpha 128, out_alpha is 48896 and num 7412800,
        // so the colour becomes 152 and the alpha 192. The largest values fit easily in 32 bits.
        const std::uint32_t num = s[c] * 255 * 255 + d[c] * da * (255 - a);
        d[c] = static_cast<std::uint8_t>(
            std::min<std::uint32_t>(255, (num + out_alpha / 2) / out_alpha));
      }
      d[3] = static_cast<std::uint8_t>((out_alpha + 127) / 255);
    }
  }
}

bool DocumentQueue::push(std::span<const std::uint8_t> bytes) {
  // Subtracting from the limit avoids an overflow in the sum and relies on the queue never being
  // over it. Bytes that fill the queue exactly are taken.
  if (bytes.size() > max_bytes_ - bytes_.size())
    return false;
  bytes_.append(reinterpret_cast<const char *>(bytes.data()), bytes.size());
  return true;
}

void DocumentQueue::clear() {
  bytes_.clear();
  // The offset and counters describe the contents of bytes_, so they have to be reset whenever its
  // front is removed.
  scanned_ = 0;
  opened_ = closed_ = tries_ = 0;
}

HandlePtr DocumentQueue::try_load(std::size_t end) {
  tries_++;
  // White space between documents would put an XML declaration after the start.
  std::size_t start = 0;
  while (start < end && is_space(bytes_[start]))
    start++;
  HandlePtr handle = load_document(
      {reinterpret_cast<const std::uint8_t *>(bytes_.data()) + start, end - start}, nullptr);
  // On success the bytes after the end tag stay as the start of the next document. On failure
  // bytes_ is untouched, which next relies on because its view of the text points into it.
  if (handle) {
    bytes_.erase(0, end);
    scanned_ = 0;
    opened_ = closed_ = tries_ = 0;
  }
  return handle;
}

HandlePtr DocumentQueue::next() {
  static constexpr std::string_view kOpen = "<svg";
  static constexpr std::string_view kClose = "</svg";
  const std::string_view text(bytes_);
  std::size_t at = scanned_;
  while ((at = text.find('<', at)) != std::string_view::npos) {
    const std::string_view rest = text.substr(at);
    // A tag cut by the end of the bytes so far is looked at again with more.
    if (rest.size() <= kClose.size())
      break;
    if (rest.starts_with(kOpen) && ends_name(rest[kOpen.size()])) {
      const std::size_t gt = rest.find('>');
      if (gt == std::string_view::npos)
        break;
      // A self-closing svg element has no end tag to match. The index is valid because the name
      // check puts the '>' at position 4 or later.
      if (rest[gt - 1] != '/')
        opened_++;
      at += gt + 1;
      continue;
    }
    if (rest.starts_with(kClose) && ends_name(rest[kClose.size()])) {
      const std::size_t gt = rest.find('>');
      if (gt == std::string_view::npos)
        break;
      closed_++;
      at += gt + 1;
      // In nested elements the inner end tag gives 1 closed of 2 opened and is passed over. The
      // test is not for equality because an end tag inside a comment raises the count early; the
      // load tried there fails, and the real end must still qualify.
      if (closed_ >= opened_ && tries_ < kMaxTries) {
        if (HandlePtr handle = try_load(at))
          return handle;
      }
      continue;
    }
    at++;
  }
  // Scanning resumes at an incomplete tag, which has not been counted yet, or after all the bytes
  // if no '<' is left, so a tag is not counted twice across calls.
  scanned_ = at == std::string_view::npos ? text.size() : at;
  return nullptr;
}

HandlePtr DocumentQueue::finish(bool *had_rest, std::string *error) {
  const std::string rest = std::move(bytes_);
  // A moved-from string has unspecified contents, so the explicit clear is what leaves the queue
  // empty.
  clear();
  *had_rest = std::any_of(rest.begin(), rest.end(), [](char c) { return !is_space(c); });
  if (!*had_rest)
    return nullptr;
  // Some byte that is not white space exists at this point, so the search cannot come back with
  // npos.
  const std::size_t start = rest.find_first_not_of(" \t\r\n");
  return load_document(
      {reinterpret_cast<const std::uint8_t *>(rest.data()) + start, rest.size() - start}, error);
}

}  // namespace pmf::rsvg
