// "cairotimeoverlay": the buffer time written into a band at the top of I420 frames.

#include "plugins-oskel/ext/cairo/pmfcairotimeoverlay.h"

#include "plugins-oskel/ext/cairo/cairo_time_text.h"

#include <cairo.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Stamps each I420 frame's time as white text on black in its top left corner. When caps are set,
// the frame size and the height of the fixed font are stored in the element. For each buffer,
// transform copies the input frame to the output, draws the text into a separate ARGB band and
// copies that band into the luma plane, then neutralises the chroma beneath it. One layout helper
// yields the strides, plane offsets and total size, so the buffer size reported to the base class
// and the size that transform checks agree.
PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("video/x-raw-yuv, format = (fourcc) I420, width = (int) [ 1, max ], "
                    "height = (int) [ 1, max ], framerate = (fraction) [ 0, max ]"));
PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("video/x-raw-yuv, format = (fourcc) I420, width = (int) [ 1, max ], "
                    "height = (int) [ 1, max ], framerate = (fraction) [ 0, max ]"));

constexpr double kFontSize = 20;
constexpr const char *kFontFace = "monospace";

// The I420 layout of a w x h frame: rows of the luma plane padded to 4 bytes, of the chroma
// planes to half of w rounded up to 8.
struct I420Layout {
  // height2 is the height rounded up to even, so each chroma plane has height2 / 2 rows. A 50 x 35
  // frame has y_stride 52, c_stride 28 and height2 36: U starts at 52 * 36 = 1872, V at 1872 + 504
  // = 2376, and the whole frame takes 2880 bytes.
  int y_stride, c_stride, height2;
  explicit I420Layout(int w, int h)
      : y_stride((w + 3) & ~3), c_stride(((w + 7) & ~7) / 2), height2((h + 1) & ~1) {}
  int u_offset() const { return y_stride * height2; }
  int v_offset() const { return u_offset() + c_stride * height2 / 2; }
  int size() const { return y_stride * height2 + 2 * (c_stride * height2 / 2); }
};

// Used both for measuring in set_caps and for drawing in transform; the stored text height is
// right only while both use the same font.
void select_font(cairo_t *cr) {
  cairo_select_font_face(cr, kFontFace, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, kFontSize);
}

}  // namespace

G_DEFINE_TYPE(PmfCairoTimeOverlay, pmf_cairo_time_overlay, PMF_TYPE_BASE_TRANSFORM)

namespace {

// Streaming thread.
gboolean set_caps(PmfBaseTransform *trans, PmfCaps *incaps, PmfCaps *) noexcept {
  PmfCairoTimeOverlay *overlay = PMF_CAIRO_TIME_OVERLAY(trans);
  const PmfStructure *s = pmf_caps_get_structure(incaps, 0);
  int width = 0, height = 0;
  if (!pmf_structure_get_int(s, "width", &width) || !pmf_structure_get_int(s, "height", &height))
    return FALSE;
  overlay->width = width;
  overlay->height = height;
  cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t *cr = cairo_create(surface);
  select_font(cr);
  cairo_font_extents_t extents;
  cairo_font_extents(cr, &extents);
  // Measured once here, since the font never changes. The fraction is cut off, and the result is
  // the number of rows in the band.
  overlay->text_height = static_cast<int>(extents.height);
  PMF_DEBUG_OBJECT(overlay, "font height is %f", extents.height);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return TRUE;
}

// Streaming thread.
gboolean get_unit_size(PmfBaseTransform *trans, PmfCaps *caps, guint *size) noexcept {
  const PmfStructure *s = pmf_caps_get_structure(caps, 0);
  int width = 0, height = 0;
  if (!pmf_structure_get_int(s, "width", &width) || !pmf_structure_get_int(s, "height", &height))
    return FALSE;
  *size = static_cast<guint>(I420Layout(width, height).size());
  PMF_DEBUG_OBJECT(trans, "our frame size is %d bytes (%dx%d)", *size, width, height);
  return TRUE;
}

// Streaming thread.
PmfFlowReturn transform(PmfBaseTransform *trans, PmfBuffer *in, PmfBuffer *out) noexcept {
  PmfCairoTimeOverlay *overlay = PMF_CAIRO_TIME_OVERLAY(trans);
  const int width = overlay->width, height = overlay->height;
  const I420Layout layout(width, height);
  // Both buffers are checked because the copy below reads and writes a full layout.size() bytes
  // whatever their real sizes are.
  if (PMF_BUFFER_SIZE(in) < static_cast<guint>(layout.size()) ||
      PMF_BUFFER_SIZE(out) < static_cast<guint>(layout.size())) {
    PMF_ELEMENT_ERROR(overlay, STREAM, FORMAT, (nullptr),
                      ("buffer of %u bytes too small for a %dx%d I420 frame", PMF_BUFFER_SIZE(in),
                       width, height));
    return PMF_FLOW_ERROR;
  }
  pmf_buffer_copy_metadata(out, in, PMF_BUFFER_COPY_TIMESTAMPS);

  const int text_height = overlay->text_height;
  const int band_stride = 4 * width;
  // Starts empty for each frame. It must outlive the cairo surface, which draws directly into it.
  // With a text height of 0 there is no band, and the frame is copied unchanged.
  std::vector<unsigned char> band(static_cast<std::size_t>(band_stride) * std::max(text_height, 0));
  int text_width = 0;
  if (text_height > 0) {
    cairo_surface_t *surface = cairo_image_surface_create_for_data(band.data(), CAIRO_FORMAT_ARGB32,
                                                                   width, text_height, band_stride);
    cairo_t *cr = cairo_create(surface);
    // SOURCE stores opaque black as it is; going back to OVER afterwards lets the smoothed glyph
    // edges mix with that black into greys.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    cairo_rectangle(cr, 0, 0, width, text_height);
    cairo_fill(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    const std::string text = pmf::cairo::time_text(PMF_BUFFER_TIMESTAMP(in));
    select_font(cr);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text.c_str(), &extents);
    // Limits how much of the band is copied, so the black background reaches only as far as the
    // text and not across the whole frame.
    text_width = static_cast<int>(extents.width);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_move_to(cr, 0, text_height - 2);
    cairo_show_text(cr, text.c_str());
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
  }

  guint8 *data = PMF_BUFFER_DATA(out);
  // Has to come before the text is written, as it overwrites the whole output frame.
  std::memcpy(data, PMF_BUFFER_DATA(in), layout.size());
  // Text wider than the frame is cut at the right edge, which also keeps each row's writes within
  // its stride.
  const int columns = std::min(text_width, width);
  for (int row = 0; row < std::min(text_height, height); row++) {
    // The band holds only black, white and greys, so the three colour bytes of a pixel are equal
    // and the first one can serve as luma.
    for (int x = 0; x < columns; x++)
      data[row * layout.y_stride + x] = band[static_cast<std::size_t>(row) * band_stride + x * 4];
  }
  if (text_height > 1) {
    // 128 is neutral chroma, without which the text would take on the colours of the picture.
    // Chroma has half the resolution both ways: 24 text rows and 100 columns become 12 rows of 50
    // samples in each plane.
    for (int row = 0; row < std::min(text_height / 2, layout.height2 / 2); row++) {
      std::memset(data + layout.u_offset() + row * layout.c_stride, 128, columns / 2);
      std::memset(data + layout.v_offset() + row * layout.c_stride, 128, columns / 2);
    }
  }
  return PMF_FLOW_OK;
}

}  // namespace

static void pmf_cairo_time_overlay_class_init(PmfCairoTimeOverlayClass *klass) {
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_pad_template(element_class, pmf_static_pad_template_get(&sink_template));
  pmf_element_class_add_pad_template(element_class, pmf_static_pad_template_get(&src_template));
  pmf_element_class_set_details_simple(element_class, "Time overlay", "Filter/Editor/Video",
                                       "Overlays the time on a video stream",
                                       "Plumora developers <dev@plumora.invalid>");
  PmfBaseTransformClass *trans_class = PMF_BASE_TRANSFORM_CLASS(klass);
  // The base class calls these three. transform writes to a separate output buffer, so it has to
  // copy the picture itself.
  trans_class->set_caps = set_caps;
  trans_class->get_unit_size = get_unit_size;
  trans_class->transform = transform;
}

static void pmf_cairo_time_overlay_init(PmfCairoTimeOverlay *overlay) {
  // A text height of 0 makes transform skip the drawing until set_caps has measured the font.
  overlay->width = overlay->height = overlay->text_height = 0;
}
