/* PmfRsvgOverlay ("rsvgoverlay"): draws an SVG document over BGRA or BGRx video, in place.
 * The document comes from the file "location" names or from the text set as "data". It goes at
 * "x" + "x-relative" x frame width, "y" + "y-relative" x frame height, stretched to "width" +
 * "width-relative" x frame width by "height" + "height-relative" x frame height; a side left
 * at 0 follows the other with the document's aspect ratio, both at 0 give the document's own
 * size, and "fit-to-frame" covers the whole frame. The drawing is rendered once per document,
 * placement and frame size and composited over every frame; on BGRA frames the frame's alpha
 * takes the union of both coverages.
 *
 * Threads: properties are set by any thread (the face overlay sets them from the detector's
 * streaming thread) while the streaming thread draws; the element's own mutex guards the
 * document, the placement and the rendered drawing. */
#pragma once

#include <pmf/video/pmfvideofilter.h>

G_BEGIN_DECLS

typedef struct _PmfRsvgOverlay PmfRsvgOverlay;
typedef struct _PmfRsvgOverlayClass PmfRsvgOverlayClass;
typedef struct _PmfRsvgOverlayPrivate PmfRsvgOverlayPrivate;

#define PMF_TYPE_RSVG_OVERLAY (pmf_rsvg_overlay_get_type())
#define PMF_RSVG_OVERLAY(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_RSVG_OVERLAY, PmfRsvgOverlay))
#define PMF_IS_RSVG_OVERLAY(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_RSVG_OVERLAY))

struct _PmfRsvgOverlay {
  PmfVideoFilter videofilter;

  /*< private >*/
  PmfRsvgOverlayPrivate *priv;
};

struct _PmfRsvgOverlayClass {
  PmfVideoFilterClass parent_class;
};

GType pmf_rsvg_overlay_get_type(void);

/* The element's debug category, created by the module's init. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_rsvgoverlay_debug);

G_END_DECLS
