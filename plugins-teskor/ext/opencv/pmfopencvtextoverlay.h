/* PmfOpencvTextOverlay ("opencvtextoverlay"): draws a line of text with the library's simplex
 * font on 24-bit RGB frames, its baseline starting at ("xpos", "ypos"), scaled "width" times
 * across and "height" times up, in ("colorR", "colorG", "colorB"). Empty text leaves frames as
 * they came.
 *
 * Threads: the element's object lock guards the settings (application thread); the frame size
 * belongs to the streaming thread. */
#pragma once

#include <pmf/pmf.h>

typedef struct _PmfOpencvTextOverlay PmfOpencvTextOverlay;
typedef struct _PmfOpencvTextOverlayClass PmfOpencvTextOverlayClass;
typedef struct _PmfOpencvTextOverlayPrivate PmfOpencvTextOverlayPrivate;

#define PMF_TYPE_OPENCV_TEXT_OVERLAY (pmf_opencv_text_overlay_get_type())
#define PMF_OPENCV_TEXT_OVERLAY(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_OPENCV_TEXT_OVERLAY, PmfOpencvTextOverlay))

struct _PmfOpencvTextOverlay {
  PmfElement element;

  /*< private >*/
  PmfPad *sinkpad, *srcpad;
  PmfOpencvTextOverlayPrivate *priv;
};

struct _PmfOpencvTextOverlayClass {
  PmfElementClass parent_class;
};

GType pmf_opencv_text_overlay_get_type(void);
gboolean pmf_opencv_text_overlay_plugin_init(PmfPlugin *plugin);

PMF_DEBUG_CATEGORY_EXTERN(pmf_opencv_text_overlay_debug);
