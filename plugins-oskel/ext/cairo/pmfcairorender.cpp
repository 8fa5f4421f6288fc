// "cairorender": raw frames to PDF, PostScript or SVG pages or PNG images, with cairo.

#include "plugins-oskel/ext/cairo/pmfcairorender.h"

#include <cairo-pdf.h>
#include <cairo-ps.h>
#include <cairo-svg.h>

#include <cstring>

// Paints raw frames as pages of a PDF, PostScript or SVG document. setcaps derives the image
// layout from the input caps and opens a cairo surface for the type agreed downstream; chain wraps
// each buffer in a temporary image and paints it on that surface. Output takes a separate path:
// cairo calls write_func when it has bytes ready, which need not be during the frame they belong
// to, and write_func pushes them on the source pad. At end of stream the document is finished
// before the event goes on. The surface and layout are kept in the element between these calls.
PMF_DEBUG_CATEGORY(pmf_cairo_render_debug);
#define PMF_CAT_DEFAULT pmf_cairo_render_debug

namespace {

PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS(
        "video/x-raw-rgb, bpp = (int) 32, depth = (int) 24, endianness = (int) BIG_ENDIAN, "
        "red_mask = (int) 0x0000FF00, green_mask = (int) 0x00FF0000, blue_mask = (int) "
        "0xFF000000, width = (int) [ 1, max ], height = (int) [ 1, max ], framerate = (fraction) "
        "[ 0, max ] ; video/x-raw-rgb, bpp = (int) 32, depth = (int) 32, endianness = (int) "
        "BIG_ENDIAN, red_mask = (int) 0x0000FF00, green_mask = (int) 0x00FF0000, blue_mask = "
        "(int) 0xFF000000, alpha_mask = (int) 0x000000FF, width = (int) [ 1, max ], height = "
        "(int) [ 1, max ], framerate = (fraction) [ 0, max ] ; video/x-raw-yuv, format = "
        "(fourcc) Y800, width = (int) [ 1, max ], height = (int) [ 1, max ], framerate = "
        "(fraction) [ 0, max ] ; video/x-raw-gray, bpp = 8, depth = 8, width = (int) [ 1, max ], "
        "height = (int) [ 1, max ], framerate = (fraction) [ 0, max ]; image/png, width = (int) "
        "[ 1, MAX], height = (int) [ 1, MAX] "));
PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("application/pdf, width = (int) [ 1, MAX], height = (int) [ 1, MAX] "
                    ";application/postscript, width = (int) [ 1, MAX], height = (int) [ 1, MAX] "
                    ";image/svg+xml, width = (int) [ 1, MAX], height = (int) [ 1, MAX] "
                    ";image/png, width = (int) [ 1, MAX], height = (int) [ 1, MAX] "));

}  // namespace

// This also defines pmf_cairo_render_parent_class, which finalize chains up to.
G_DEFINE_TYPE(PmfCairoRender, pmf_cairo_render, PMF_TYPE_ELEMENT)

namespace {

// Relies on init having added the pad to the element, which makes the element its parent. The
// pointer is borrowed, so callers do not release it.
PmfCairoRender *render_of(PmfPad *pad) {
  return PMF_CAIRO_RENDER(PMF_PAD_PARENT(pad));
}

// cairo's writer: each block becomes an output buffer. Streaming thread.
cairo_status_t write_func(void *closure, const unsigned char *data, unsigned int length) noexcept {
  auto *render = static_cast<PmfCairoRender *>(closure);
  // The block belongs to cairo and is good only during this call, so the bytes are copied into a
  // buffer that can travel downstream.
  PmfBuffer *buffer = pmf_buffer_new_and_alloc(length);
  std::memcpy(PMF_BUFFER_DATA(buffer), data, length);
  // Each output buffer carries the source pad's current caps, so those must be set before cairo
  // writes anything. The reference taken here is given back below.
  PmfCaps *caps = pmf_pad_get_negotiated_caps(render->src);
  pmf_buffer_set_caps(buffer, caps);
  if (caps)
    pmf_caps_unref(caps);
  const PmfFlowReturn ret = pmf_pad_push(render->src, buffer);
  if (ret != PMF_FLOW_OK) {
    PMF_DEBUG_OBJECT(render, "Could not pass on buffer: %s.", pmf_flow_get_name(ret));
    // cairo knows only its own status codes, so the flow result is logged here and cairo is told
    // just that writing failed.
    return CAIRO_STATUS_WRITE_ERROR;
  }
  return CAIRO_STATUS_SUCCESS;
}

// Reads a PNG image out of a buffer; the buffer's offset field is the read position.
cairo_status_t read_buffer(void *closure, unsigned char *data, unsigned int length) noexcept {
  auto *buffer = static_cast<PmfBuffer *>(closure);
  const guint64 at = PMF_BUFFER_OFFSET(buffer);
  // Testing the position first keeps the unsigned subtraction from wrapping. With 100 bytes and
  // the position at 90, a request for 20 exceeds the 10 left and fails without copying or moving
  // the position.
  if (at > PMF_BUFFER_SIZE(buffer) || length > PMF_BUFFER_SIZE(buffer) - at)
    return CAIRO_STATUS_READ_ERROR;
  std::memcpy(data, PMF_BUFFER_DATA(buffer) + at, length);
  PMF_BUFFER_OFFSET(buffer) = at + length;
  return CAIRO_STATUS_SUCCESS;
}

// Destroying the last reference also finishes the surface, which can make cairo write the rest of
// the document through write_func. Clearing the pointer prevents a second destroy.
void drop_surface(PmfCairoRender *render) {
  if (render->surface) {
    cairo_surface_destroy(render->surface);
    render->surface = nullptr;
  }
}

// Streaming thread.
gboolean setcaps(PmfPad *pad, PmfCaps *caps) noexcept {
  PmfCairoRender *render = render_of(pad);
  const PmfStructure *s = pmf_caps_get_structure(caps, 0);
  const gchar *mime = pmf_structure_get_name(s);
  PMF_DEBUG_OBJECT(render, "Got caps (%s).", mime);
  if (std::strcmp(mime, "image/png") == 0) {
    render->png = TRUE;
    return TRUE;
  }
  render->png = FALSE;
  int width = 0, height = 0;
  if (!pmf_structure_get_int(s, "width", &width) || !pmf_structure_get_int(s, "height", &height)) {
    PMF_ERROR_OBJECT(render, "Invalid caps");
    return FALSE;
  }
  cairo_format_t format;
  int stride;
  if (std::strcmp(mime, "video/x-raw-yuv") == 0 || std::strcmp(mime, "video/x-raw-gray") == 0) {
    format = CAIRO_FORMAT_A8;
    // Rows of one-byte pixels are padded to 4 bytes, as cairo requires of a stride: a width of 321
    // gives 324.
    stride = (width + 3) & ~3;
  } else if (std::strcmp(mime, "video/x-raw-rgb") == 0) {
    int bpp = 0, depth = 0;
    if (!pmf_structure_get_int(s, "bpp", &bpp)) {
      PMF_ERROR_OBJECT(render, "Invalid caps");
      return FALSE;
    }
    // The fourth byte of 24-bit depth frames is padding, not alpha.
    const bool alpha = bpp == 32 && pmf_structure_get_int(s, "depth", &depth) && depth == 32;
    format = alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24;
    // Pixels of four bytes need no row padding.
    stride = 4 * width;
  } else {
    PMF_DEBUG_OBJECT(render, "Unknown mime type '%s'.", mime);
    return FALSE;
  }
  // Unlike the size, a frame rate is not required: the result of the read is not checked, and 0/1
  // is set beforehand.
  int fps_n = 0, fps_d = 1;
  pmf_structure_get_fraction(s, "framerate", &fps_n, &fps_d);

  PmfCaps *allowed = pmf_pad_get_allowed_caps(render->src);
  // Null or empty means that there is no output type to agree on. The caps are refused before the
  // stored layout or the current surface is touched.
  if (!allowed || pmf_caps_is_empty(allowed)) {
    if (allowed)
      pmf_caps_unref(allowed);
    return FALSE;
  }
  // This call takes over the reference to |allowed|, so only |out| is released later. Truncating
  // keeps the first structure, which means that downstream's first choice decides the document
  // type.
  PmfCaps *out = pmf_caps_make_writable(allowed);
  pmf_caps_truncate(out);
  PmfStructure *os = pmf_caps_get_structure(out, 0);
  pmf_structure_set(os, "height", G_TYPE_INT, height, "width", G_TYPE_INT, width, "framerate",
                    PMF_TYPE_FRACTION, fps_n, fps_d, nullptr);

  render->width = width;
  render->height = height;
  render->stride = stride;
  render->format = format;
  // The old surface goes before the new source caps are set, so the bytes it still writes while
  // finishing carry the caps of their own document.
  drop_surface(render);
  PMF_DEBUG_OBJECT(render, "Setting src caps %" PMF_PTR_FORMAT, out);
  // The caps go on the pad before a new surface exists, because write_func stamps the pad's caps
  // on whatever cairo writes.
  const gboolean set = pmf_pad_set_caps(render->src, out);
  const gchar *out_mime = pmf_structure_get_name(os);
  gboolean ok = set;
  if (set && std::strcmp(out_mime, "application/postscript") == 0) {
    // cairo measures these pages in points of 1/72 inch, so one pixel becomes one point: a 720x576
    // frame gives a page of 10 by 8 inches.
    render->surface = cairo_ps_surface_create_for_stream(write_func, render, width, height);
  } else if (set && std::strcmp(out_mime, "application/pdf") == 0) {
    render->surface = cairo_pdf_surface_create_for_stream(write_func, render, width, height);
  } else if (set && std::strcmp(out_mime, "image/svg+xml") == 0) {
    render->surface = cairo_svg_surface_create_for_stream(write_func, render, width, height);
  } else {
    ok = FALSE;
  }
  // |os| and |out_mime| point into |out|, so it is released only after the comparisons.
  pmf_caps_unref(out);
  return ok;
}

// Streaming thread.
PmfFlowReturn chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  PmfCairoRender *render = render_of(pad);
  // The sizes are zero until setcaps has stored a layout. This function owns the buffer, so each
  // way out has to release it.
  if (render->width <= 0 || render->height <= 0 || render->stride <= 0) {
    pmf_buffer_unref(buffer);
    return PMF_FLOW_NOT_NEGOTIATED;
  }
  cairo_surface_t *frame;
  if (render->png) {
    PMF_BUFFER_OFFSET(buffer) = 0;
    frame = cairo_image_surface_create_from_png_stream(read_buffer, buffer);
  } else {
    // cairo gets no buffer length and would read stride * height bytes regardless, so short frames
    // are stopped here.
    if (PMF_BUFFER_SIZE(buffer) <
        static_cast<guint>(render->stride) * static_cast<guint>(render->height)) {
      PMF_ELEMENT_ERROR(render, STREAM, FORMAT, (nullptr),
                        ("buffer of %u bytes too small for a %dx%d frame", PMF_BUFFER_SIZE(buffer),
                         render->width, render->height));
      pmf_buffer_unref(buffer);
      return PMF_FLOW_ERROR;
    }
    // cairo's ARGB32 expects colours already multiplied by alpha. The fourth byte is alpha: a
    // colour of 200 with alpha 128 becomes 200 * 128 >> 8 = 100.
    if (render->format == CAIRO_FORMAT_ARGB32) {
      // The buffer may be shared with others, so it is made writable before its pixels change.
      // That can yield another buffer, which is why the data pointer is taken afterwards.
      buffer = pmf_buffer_make_writable(buffer);
      guint8 *p = PMF_BUFFER_DATA(buffer);
      for (int i = 0; i < render->width * render->height; i++, p += 4) {
        p[0] = static_cast<guint8>(p[0] * p[3] >> 8);
        p[1] = static_cast<guint8>(p[1] * p[3] >> 8);
        p[2] = static_cast<guint8>(p[2] * p[3] >> 8);
      }
    }
    frame = cairo_image_surface_create_for_data(PMF_BUFFER_DATA(buffer), render->format,
                                                render->width, render->height, render->stride);
  }
  PmfFlowReturn ret = PMF_FLOW_OK;
  if (render->surface) {
    cairo_t *cr = cairo_create(render->surface);
    cairo_set_source_surface(cr, frame, 0, 0);
    cairo_paint(cr);
    // Ends the current page, so the next frame starts on a fresh one instead of painting over this
    // one.
    cairo_show_page(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(frame);
  } else {
    const cairo_status_t status = cairo_surface_write_to_png_stream(frame, write_func, render);
    cairo_surface_destroy(frame);
    if (status != CAIRO_STATUS_SUCCESS) {
      PMF_DEBUG_OBJECT(render, "Could not create PNG stream: %s.", cairo_status_to_string(status));
      ret = PMF_FLOW_ERROR;
    }
  }
  // The image surface points into the buffer's memory without owning it, so the buffer is released
  // only after the surface has been destroyed.
  pmf_buffer_unref(buffer);
  return ret;
}

// Streaming thread.
gboolean event(PmfPad *pad, PmfEvent *event) noexcept {
  PmfCairoRender *render = render_of(pad);
  // Finishing makes cairo write the remaining bytes through write_func, which pushes them at once.
  // This has to happen before the event is passed on, as downstream takes no data after end of
  // stream.
  if (PMF_EVENT_TYPE(event) == PMF_EVENT_EOS && render->surface)
    cairo_surface_finish(render->surface);
  return pmf_pad_event_default(pad, event);
}

// The surface is dropped first, because the instance must not be touched once the parent's
// finalize has run.
void finalize(GObject *object) noexcept {
  drop_surface(PMF_CAIRO_RENDER(object));
  G_OBJECT_CLASS(pmf_cairo_render_parent_class)->finalize(object);
}

}  // namespace

static void pmf_cairo_render_class_init(PmfCairoRenderClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = finalize;
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_pad_template(element_class, pmf_static_pad_template_get(&sink_template));
  pmf_element_class_add_pad_template(element_class, pmf_static_pad_template_get(&src_template));
  pmf_element_class_set_details_simple(element_class, "Cairo encoder", "Codec/Encoder",
                                       "Encodes streams using Cairo",
                                       "Plumora developers <dev@plumora.invalid>");
}

static void pmf_cairo_render_init(PmfCairoRender *render) {
  render->snk = pmf_pad_new_from_static_template(&sink_template, "sink");
  pmf_pad_set_setcaps_function(render->snk, setcaps);
  pmf_pad_set_chain_function(render->snk, chain);
  pmf_pad_set_event_function(render->snk, event);
  pmf_pad_use_fixed_caps(render->snk);
  // Adding the pad makes this element its parent, which render_of depends on; the callbacks are
  // already in place by then.
  pmf_element_add_pad(PMF_ELEMENT(render), render->snk);
  render->src = pmf_pad_new_from_static_template(&src_template, "src");
  pmf_pad_use_fixed_caps(render->src);
  pmf_element_add_pad(PMF_ELEMENT(render), render->src);
  render->surface = nullptr;
  // The zero sizes make chain refuse buffers until setcaps has stored a real layout.
  render->width = render->height = render->stride = 0;
  render->png = FALSE;
  render->format = CAIRO_FORMAT_ARGB32;
}
