/* PmfFaceOverlay ("faceoverlay"): a bin of facedetect (circles off), ffmpegcolorspace and
 * rsvgoverlay, made when it leaves NULL, that places an SVG image over the last face of each
 * "facedetect" message: at the face's corner moved by "x" and "y" times its size, "w" and "h"
 * times as large.
 *
 * Threads: the element's object lock guards the settings (application thread); the children
 * are made and dropped in state changes; handle_message runs in the detector's streaming
 * thread. */
#pragma once

#include <pmf/cxx/lock.h>
#include <pmf/pmf.h>

G_BEGIN_DECLS

typedef struct _PmfFaceOverlay PmfFaceOverlay;
typedef struct _PmfFaceOverlayClass PmfFaceOverlayClass;

#define PMF_TYPE_FACEOVERLAY (pmf_face_overlay_get_type())
#define PMF_FACEOVERLAY(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_FACEOVERLAY, PmfFaceOverlay))

struct _PmfFaceOverlay {
  PmfBin parent;

  /*< private >*/
  PmfPad *sinkpad, *srcpad;  // ghost pads, targeting the children while they exist
  // The children from NULL to READY until READY to NULL (state changes); handle_message
  // reads the overlay too.
  PmfElement *face_detect, *colorspace;
  PmfElement *svg_overlay PMF_GUARDED_BY(pmf::object_lock(this));
  gchar *location PMF_GUARDED_BY(pmf::object_lock(this));
  gfloat x PMF_GUARDED_BY(pmf::object_lock(this)), y PMF_GUARDED_BY(pmf::object_lock(this));
  gfloat w PMF_GUARDED_BY(pmf::object_lock(this)), h PMF_GUARDED_BY(pmf::object_lock(this));
};

struct _PmfFaceOverlayClass {
  PmfBinClass parent_class;
};

GType pmf_face_overlay_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(pmf_face_overlay_debug);

G_END_DECLS
