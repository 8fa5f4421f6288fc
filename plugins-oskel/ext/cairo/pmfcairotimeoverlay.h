/* PmfCairoTimeOverlay ("cairotimeoverlay"): writes the buffer time as "HH:MM:SS.mmm" in white
 * on a black band at the top of I420 frames (a copying transform). Streaming thread only. */
#pragma once

#include <pmf/base/pmfbasetransform.h>

G_BEGIN_DECLS

typedef struct _PmfCairoTimeOverlay PmfCairoTimeOverlay;
typedef struct _PmfCairoTimeOverlayClass PmfCairoTimeOverlayClass;

#define PMF_TYPE_CAIRO_TIME_OVERLAY (pmf_cairo_time_overlay_get_type())
#define PMF_CAIRO_TIME_OVERLAY(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_CAIRO_TIME_OVERLAY, PmfCairoTimeOverlay))

struct _PmfCairoTimeOverlay {
  PmfBaseTransform basetransform;

  /*< private >*/
  // Written by set_caps, read per frame: streaming thread.
  gint width, height;
  gint text_height;  // rows of the text band
};

struct _PmfCairoTimeOverlayClass {
  PmfBaseTransformClass parent_class;
};

GType pmf_cairo_time_overlay_get_type(void);

G_END_DECLS
