// The X overlay interface: window handles and the request for a window.

#include <pmf/interfaces/xoverlay.h>

#include <pmf/interfaces/interfaces_private.h>

// Carries window calls from the application to the element's slots, and the element's request for
// a window to the application as a message. This check looks at the type only and does not ask
// whether the interface is usable now.
#define IS_X_OVERLAY(obj) G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_X_OVERLAY)

GType pmf_x_overlay_get_type(void) {
  static gsize type = 0;
  return pmf::interfaces::register_interface_once(
      &type,
      {"PmfXOverlay", sizeof(PmfXOverlayClass), nullptr, nullptr, PMF_TYPE_IMPLEMENTS_INTERFACE});
}

// A handle of 0 is passed on like any other, so the element hears that its window is gone.
void pmf_x_overlay_set_window_handle(PmfXOverlay *overlay, guintptr handle) {
  g_return_if_fail(IS_X_OVERLAY(overlay));
  PmfXOverlayClass *klass = PMF_X_OVERLAY_GET_CLASS(overlay);
  if (klass->set_window_handle)
    klass->set_window_handle(overlay, handle);
}

void pmf_x_overlay_expose(PmfXOverlay *overlay) {
  g_return_if_fail(IS_X_OVERLAY(overlay));
  PmfXOverlayClass *klass = PMF_X_OVERLAY_GET_CLASS(overlay);
  if (klass->expose)
    klass->expose(overlay);
}

void pmf_x_overlay_handle_events(PmfXOverlay *overlay, gboolean handle_events) {
  g_return_if_fail(IS_X_OVERLAY(overlay));
  PmfXOverlayClass *klass = PMF_X_OVERLAY_GET_CLASS(overlay);
  if (klass->handle_events)
    klass->handle_events(overlay, handle_events);
}

// A synchronous handler may call pmf_x_overlay_set_window_handle before this returns, so the
// element must not hold a non-recursive lock that its slot takes.
void pmf_x_overlay_prepare_xwindow_id(PmfXOverlay *overlay) {
  g_return_if_fail(IS_X_OVERLAY(overlay));
  PmfStructure *structure = pmf_structure_new_empty("prepare-xwindow-id");
  pmf_element_post_message(PMF_ELEMENT(overlay),
                           pmf_message_new_element(PMF_OBJECT(overlay), structure));
}
