// "cairooverlay": the application draws on every frame with cairo through "draw".

#include "plugins-oskel/ext/cairo/pmfcairooverlay.h"

#include "plugins-oskel/ext/cairo/cairo_debug.h"

#include <cairo-gobject.h>
#include <cairo.h>

#include <utility>

// Lets signal handlers paint on passing 32-bit RGB frames. set_caps stores the format and size and
// announces the caps; for each buffer transform_ip wraps the pixels in a cairo surface, emits
// "draw" with a context on it, and takes both down before the buffer moves on. The pixels are not
// copied, so what a handler paints lands in the buffer itself.
#define PMF_CAT_DEFAULT pmf_cairo_debug

namespace {

// Read as big-endian masks, these put the bytes in the order blue, green, red, then padding or
// alpha. That is how cairo's native-endian 32-bit pixels lie in memory on a little-endian machine.
PmfStaticCaps overlay_caps = PMF_STATIC_CAPS(
    "video/x-raw-rgb, bpp = (int) 32, depth = (int) 24, endianness = (int) BIG_ENDIAN, "
    "red_mask = (int) 0x0000FF00, green_mask = (int) 0x00FF0000, blue_mask = (int) 0xFF000000, "
    "width = (int) [ 1, max ], height = (int) [ 1, max ], framerate = (fraction) [ 0, max ] ; "
    "video/x-raw-rgb, bpp = (int) 32, depth = (int) 32, endianness = (int) BIG_ENDIAN, "
    "red_mask = (int) 0x0000FF00, green_mask = (int) 0x00FF0000, blue_mask = (int) 0xFF000000, "
    "alpha_mask = (int) 0x000000FF, width = (int) [ 1, max ], height = (int) [ 1, max ], "
    "framerate = (fraction) [ 0, max ] ; ");

enum { SIGNAL_DRAW, SIGNAL_CAPS_CHANGED, N_SIGNALS };
guint signals[N_SIGNALS];

}  // namespace

G_DEFINE_TYPE(PmfCairoOverlay, pmf_cairo_overlay, PMF_TYPE_VIDEO_FILTER)

namespace {

// Streaming thread.
gboolean set_caps(PmfBaseTransform *trans, PmfCaps *incaps, PmfCaps *) noexcept {
  PmfCairoOverlay *overlay = PMF_CAIRO_OVERLAY(trans);
  const gboolean ok =
      pmf_video_format_parse_caps(incaps, &overlay->format, &overlay->width, &overlay->height);
  // The signal comes after the fields are filled in, and caps that could not be parsed are not
  // announced.
  if (ok)
    g_signal_emit(overlay, signals[SIGNAL_CAPS_CHANGED], 0, incaps);
  return ok;
}

// Streaming thread.
PmfFlowReturn transform_ip(PmfBaseTransform *trans, PmfBuffer *buffer) noexcept {
  PmfCairoOverlay *overlay = PMF_CAIRO_OVERLAY(trans);
  // Four bytes per pixel keep each row a multiple of 4, so no padding is needed.
  const int stride = 4 * overlay->width;
  // cairo is told the layout but not the buffer's length, so this check has to come first. A
  // 640x480 frame needs 2560 * 480 = 1228800 bytes.
  if (PMF_BUFFER_SIZE(buffer) < static_cast<guint>(stride) * static_cast<guint>(overlay->height)) {
    PMF_ELEMENT_ERROR(overlay, STREAM, FORMAT, (nullptr),
                      ("buffer of %u bytes too small for a %dx%d frame", PMF_BUFFER_SIZE(buffer),
                       overlay->width, overlay->height));
    return PMF_FLOW_ERROR;
  }
  // In RGB24 cairo ignores the fourth byte, which is only padding in frames without alpha.
  const cairo_format_t format =
      overlay->format == PMF_VIDEO_FORMAT_BGRA || overlay->format == PMF_VIDEO_FORMAT_ARGB
          ? CAIRO_FORMAT_ARGB32
          : CAIRO_FORMAT_RGB24;
  cairo_surface_t *surface = cairo_image_surface_create_for_data(
      PMF_BUFFER_DATA(buffer), format, overlay->width, overlay->height, stride);
  // cairo reports failure through the status of the object it returns, not with null, so a failed
  // surface is still destroyed.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return PMF_FLOW_ERROR;
  }
  cairo_t *cr = cairo_create(surface);
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return PMF_FLOW_ERROR;
  }
  // Emission returns after the handlers have run, so the context only has to live until then.
  g_signal_emit(overlay, signals[SIGNAL_DRAW], 0, cr, PMF_BUFFER_TIMESTAMP(buffer),
                PMF_BUFFER_DURATION(buffer));
  cairo_destroy(cr);
  // The flush completes pending drawing into the buffer's memory before the surface lets go of it
  // and the buffer goes downstream.
  cairo_surface_flush(surface);
  cairo_surface_destroy(surface);
  return PMF_FLOW_OK;
}

}  // namespace

static void pmf_cairo_overlay_class_init(PmfCairoOverlayClass *klass) {
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  // Both pads get the same caps, as the frame is changed in place and keeps its format.
  for (const auto &[name, direction] :
       {std::pair{"sink", PMF_PAD_SINK}, std::pair{"src", PMF_PAD_SRC}})
    pmf_element_class_add_pad_template(
        element_class,
        pmf_pad_template_new(name, direction, PMF_PAD_ALWAYS, pmf_static_caps_get(&overlay_caps)));
  pmf_element_class_set_details_simple(element_class, "Cairo overlay", "Filter/Editor/Video",
                                       "Render overlay on a video stream using Cairo",
                                       "Plumora developers <dev@plumora.invalid>");

  PmfBaseTransformClass *trans_class = PMF_BASE_TRANSFORM_CLASS(klass);
  trans_class->set_caps = set_caps;
  trans_class->transform_ip = transform_ip;

  // The generic marshaller: (boxed context, unsigned 64-bit, unsigned 64-bit).
  signals[SIGNAL_DRAW] =
      g_signal_new("draw", G_TYPE_FROM_CLASS(klass), GSignalFlags(0), 0, nullptr, nullptr, nullptr,
                   G_TYPE_NONE, 3, CAIRO_GOBJECT_TYPE_CONTEXT, G_TYPE_UINT64, G_TYPE_UINT64);
  signals[SIGNAL_CAPS_CHANGED] =
      g_signal_new("caps-changed", G_TYPE_FROM_CLASS(klass), GSignalFlags(0), 0, nullptr, nullptr,
                   g_cclosure_marshal_VOID__BOXED, G_TYPE_NONE, 1, PMF_TYPE_CAPS);
}

static void pmf_cairo_overlay_init(PmfCairoOverlay *overlay) {
  overlay->format = PMF_VIDEO_FORMAT_UNKNOWN;
  overlay->width = overlay->height = 0;
}
