/* PmfCairoOverlay ("cairooverlay"): hands the application a cairo context over every 32-bit
 * RGB frame through the "draw" signal (context, timestamp, duration), in place, and announces
 * accepted caps with "caps-changed". Both signals are emitted in the streaming thread; the
 * handlers draw synchronously and keep nothing of the context. */
#pragma once

#include <pmf/video/pmfvideofilter.h>
#include <pmf/video/video.h>

G_BEGIN_DECLS

typedef struct _PmfCairoOverlay PmfCairoOverlay;
typedef struct _PmfCairoOverlayClass PmfCairoOverlayClass;

#define PMF_TYPE_CAIRO_OVERLAY (pmf_cairo_overlay_get_type())
#define PMF_CAIRO_OVERLAY(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_CAIRO_OVERLAY, PmfCairoOverlay))
#define PMF_IS_CAIRO_OVERLAY(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_CAIRO_OVERLAY))

struct _PmfCairoOverlay {
  PmfVideoFilter videofilter;

  /*< private >*/
  // Written by set_caps, read by the per-frame work: both in the streaming thread.
  PmfVideoFormat format;
  gint width, height;
};

struct _PmfCairoOverlayClass {
  PmfVideoFilterClass parent_class;
};

GType pmf_cairo_overlay_get_type(void);

G_END_DECLS
