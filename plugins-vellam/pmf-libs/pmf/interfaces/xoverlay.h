/* PmfXOverlay: lets an application give a video element an X window to draw into.
 *
 * An element that needs a window and has none asks the application with
 * pmf_x_overlay_prepare_xwindow_id: it posts the element message "prepare-xwindow-id" from
 * the thread that needs the window, so that a synchronous bus handler of the application can
 * answer at once with pmf_x_overlay_set_window_handle. Without an answer the element goes on
 * as it documents (usually with a window of its own).
 *
 * Threads: set_window_handle, expose and handle_events come from the application's thread;
 * implementations guard what they share with their streaming thread. */
#pragma once

#include <pmf/interfaces/implementsinterface.h>

G_BEGIN_DECLS

typedef struct _PmfXOverlay PmfXOverlay;
typedef struct _PmfXOverlayClass PmfXOverlayClass;

#define PMF_TYPE_X_OVERLAY (pmf_x_overlay_get_type())
#define PMF_X_OVERLAY(obj) \
  (PMF_IMPLEMENTS_INTERFACE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_X_OVERLAY, PmfXOverlay))
#define PMF_IS_X_OVERLAY(obj) \
  (PMF_IMPLEMENTS_INTERFACE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_X_OVERLAY))
#define PMF_X_OVERLAY_GET_CLASS(obj) \
  (G_TYPE_INSTANCE_GET_INTERFACE((obj), PMF_TYPE_X_OVERLAY, PmfXOverlayClass))

struct _PmfXOverlayClass {
  GTypeInterface klass;

  /* the window to draw into; 0 takes the window away */
  void (*set_window_handle)(PmfXOverlay *overlay, guintptr handle);
  /* draw the last picture again (the window was exposed) */
  void (*expose)(PmfXOverlay *overlay);
  /* whether the element handles the window's pointer and key events itself */
  void (*handle_events)(PmfXOverlay *overlay, gboolean handle_events);

  /*< private >*/
  gpointer _pmf_reserved[4];
};

GType pmf_x_overlay_get_type(void);

void pmf_x_overlay_set_window_handle(PmfXOverlay *overlay, guintptr handle);
void pmf_x_overlay_expose(PmfXOverlay *overlay);
void pmf_x_overlay_handle_events(PmfXOverlay *overlay, gboolean handle_events);

/* For implementations: posts the element message "prepare-xwindow-id" (a structure of that
 * name without fields) from the calling thread. */
void pmf_x_overlay_prepare_xwindow_id(PmfXOverlay *overlay);

G_END_DECLS
