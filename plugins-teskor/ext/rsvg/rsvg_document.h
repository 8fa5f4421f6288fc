// SVG documents with librsvg and cairo, without GObject glue: loading a document, its size in
// pixels, rendering it into unpremultiplied BGRA, drawing it over BGRA or BGRx frames, and
// cutting a byte stream into documents. rsvgdec, rsvgoverlay, the tests and the fuzz target
// use them over memory.
#pragma once

#include <librsvg/rsvg.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace pmf::rsvg {

struct HandleUnref {
  void operator()(RsvgHandle *handle) const noexcept { g_object_unref(handle); }
};
using HandlePtr = std::unique_ptr<RsvgHandle, HandleUnref>;

// A loaded document, or none with librsvg's reason in |error|. Documents loaded from memory
// have no base location, so they cannot pull in other files.
HandlePtr load_document(std::span<const std::uint8_t> bytes, std::string *error);
// A document read from the file |path| (references relative to the file resolve beside it).
HandlePtr load_document_file(const char *path, std::string *error);

struct PixelSize {
  int width;
  int height;
};

// The document's own size in pixels (its width and height at 90 dots per inch, else its view
// box), rounded up; none when it has neither or a side is not positive.
std::optional<PixelSize> document_size(RsvgHandle *handle);

// Renders the whole document stretched to |width| x |height| into |data| (rows of |stride|
// bytes) as blue, green, red, alpha bytes with straight (unpremultiplied) alpha; pixels the
// document leaves empty are transparent black. False when cairo or librsvg fails.
bool render_bgra(RsvgHandle *handle, int width, int height, std::uint8_t *data, int stride);

// Where a document goes on a frame, in frame pixels; the rectangle may reach outside it.
struct Placement {
  int x;
  int y;
  int width;
  int height;
};

// The document rendered once for one placement on frames of one size: premultiplied BGRA of
// the part of the placement inside the frame.
class Overlay {
 public:
  // Renders |handle| at |placement| for frames of |frame_width| x |frame_height|; an empty
  // overlay when nothing of it falls inside the frame or rendering fails.
  static Overlay render(RsvgHandle *handle, const Placement &placement, int frame_width,
                        int frame_height);

  bool empty() const { return width_ == 0 || height_ == 0; }

  // Composites the overlay over a frame of the size it was made for (rows of |stride| bytes,
  // blue, green, red and alpha or padding bytes). With |has_alpha| the frame's alpha is
  // straight alpha and takes the union of both coverages; otherwise the fourth byte is kept.
  void blend(std::uint8_t *frame, int stride, bool has_alpha) const;

 private:
  int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  std::unique_ptr<std::uint8_t[]> pixels_;  // premultiplied, width_ x height_ x 4
};

// A byte stream holding SVG documents one after the other. A document ends at a closing
// "</svg>" tag that closes as many svg elements as were opened since the document began and
// after which the bytes so far load. Loading is tried at a bounded number of such tags per
// document (stray tags in comments or text could otherwise cost a load each); past that the
// document ends with the stream.
class DocumentQueue {
 public:
  explicit DocumentQueue(std::size_t max_bytes) : max_bytes_(max_bytes) {}

  // False when the queue would grow beyond its limit (the bytes are not taken).
  bool push(std::span<const std::uint8_t> bytes);
  std::size_t size() const { return bytes_.size(); }
  void clear();

  // The next complete document, which leaves the queue; none while it is incomplete.
  HandlePtr next();

  // At the end of the stream: the rest as one document. |had_rest| says whether anything but
  // white space remained; a rest that does not load yields none with librsvg's reason in
  // |error|. The queue is empty afterwards.
  HandlePtr finish(bool *had_rest, std::string *error);

 private:
  HandlePtr try_load(std::size_t end);

  std::size_t max_bytes_;
  std::string bytes_;
  std::size_t scanned_ = 0;  // tags starting before this offset have been counted
  int opened_ = 0;           // svg start tags, not self-closing, before scanned_
  int closed_ = 0;           // svg end tags before scanned_
  int tries_ = 0;            // loads tried for the current document
};

}  // namespace pmf::rsvg
