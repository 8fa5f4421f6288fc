// The X overlay of v4l2src. This build has no XVideo client: the window id is kept, and the
// element works on without an overlay.
#include "plugins-oskel/sys/v4l2/pmfv4l2xoverlay.h"

PMF_DEBUG_CATEGORY_STATIC(v4l2xv_debug);
#define PMF_CAT_DEFAULT v4l2xv_debug

void pmf_v4l2_xoverlay_interface_init(void) {
  if (!v4l2xv_debug)
    PMF_DEBUG_CATEGORY_INIT(v4l2xv_debug, "v4l2xv", 0, "V4L2 XOverlay interface debugging");
}

void pmf_v4l2_xoverlay_start(PmfV4l2Object *v4l2object) {
  if (v4l2object->xwindow_id)
    PMF_WARNING_OBJECT(v4l2object->element, "Xv extension not available - no overlay");
}

void pmf_v4l2_xoverlay_stop(PmfV4l2Object *) {}

void pmf_v4l2_xoverlay_set_window_handle(PmfV4l2Object *v4l2object, gulong xwindow_id) {
  PMF_DEBUG_OBJECT(v4l2object->element, "Setting XID to %lx", xwindow_id);
  v4l2object->xwindow_id = xwindow_id;
}

void pmf_v4l2_xoverlay_prepare_xwindow_id(PmfV4l2Object *, gboolean) {}

gboolean pmf_v4l2_xoverlay_get_render_rect(PmfV4l2Object *, gint *, gint *, gint *, gint *) {
  return FALSE;
}
