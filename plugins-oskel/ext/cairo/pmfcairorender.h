/* PmfCairoRender ("cairorender"): turns raw frames into the pages of a PDF, PostScript or SVG
 * document (one page per frame, the document's end at end of stream) or into PNG images, and
 * re-encodes PNG images, with cairo. The document surface is made when caps are set and lives
 * until the next caps or finalisation. Streaming thread only, besides finalisation. */
#pragma once

#include <pmf/pmf.h>

#include <cairo.h>

G_BEGIN_DECLS

typedef struct _PmfCairoRender PmfCairoRender;
typedef struct _PmfCairoRenderClass PmfCairoRenderClass;

#define PMF_TYPE_CAIRO_RENDER (pmf_cairo_render_get_type())
#define PMF_CAIRO_RENDER(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_CAIRO_RENDER, PmfCairoRender))

struct _PmfCairoRender {
  PmfElement parent;

  /*< private >*/
  PmfPad *snk, *src;  // set at instance set-up
  // The rest: streaming thread (caps, buffers, events).
  cairo_surface_t *surface;  // the document, or NULL
  gint width, height, stride;
  gboolean png;  // the sink caps are "image/png"
  cairo_format_t format;
};

struct _PmfCairoRenderClass {
  PmfElementClass parent_class;
};

GType pmf_cairo_render_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(pmf_cairo_render_debug);

G_END_DECLS
