/* PmfCairoTextOverlay ("cairotextoverlay"): writes a line of text with cairo on I420 or 32-bit
 * RGB frames, placed by "halignment"/"valignment" with "xpad"/"ypad" from the frame's edges
 * and moved by "deltax"/"deltay", optionally on a shaded box. Text buffers on the optional
 * "text_sink" pad replace "text" for their duration (a text buffer without times holds until
 * the next one).
 *
 * Threads: the element's object lock guards the settings and the pending text (application
 * thread, the text pad's thread, the video streaming thread); the frame layout belongs to the
 * video streaming thread. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

typedef struct _PmfCairoTextOverlay PmfCairoTextOverlay;
typedef struct _PmfCairoTextOverlayClass PmfCairoTextOverlayClass;
typedef struct _PmfCairoTextOverlayPrivate PmfCairoTextOverlayPrivate;

#define PMF_TYPE_CAIRO_TEXT_OVERLAY (pmf_text_overlay_get_type())
#define PMF_CAIRO_TEXT_OVERLAY(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_CAIRO_TEXT_OVERLAY, PmfCairoTextOverlay))

struct _PmfCairoTextOverlay {
  PmfElement element;

  /*< private >*/
  PmfPad *video_sinkpad, *text_sinkpad, *srcpad;
  PmfCairoTextOverlayPrivate *priv;
};

struct _PmfCairoTextOverlayClass {
  PmfElementClass parent_class;
};

GType pmf_text_overlay_get_type(void);

G_END_DECLS
