// The navigation interface: key and pointer events as structures sent upstream.

#include <pmf/interfaces/navigation.h>

#include <pmf/interfaces/interfaces_private.h>

// Builds structures that describe key and pointer actions and hands them to the element's
// send_event slot. Both helpers end in pmf_navigation_send_event, which owns the structure from
// then on and either passes it to the slot or frees it.
GType pmf_navigation_get_type(void) {
  static gsize type = 0;
  return pmf::interfaces::register_interface_once(
      &type, {"PmfNavigation", sizeof(PmfNavigationInterface), nullptr, nullptr, G_TYPE_INVALID});
}

void pmf_navigation_send_event(PmfNavigation *navigation, PmfStructure *structure) {
  // With NULL ruled out first, the paths below can free the structure without checking again.
  g_return_if_fail(structure != nullptr);
  if (!PMF_IS_NAVIGATION(navigation)) {
    pmf::interfaces::precondition_failed(PMF_FUNCTION, "PMF_IS_NAVIGATION (navigation)");
    // Ownership was handed over with the call, so a refused structure is freed here too; callers
    // must not touch it afterwards.
    pmf_structure_free(structure);
    return;
  }
  PmfNavigationInterface *iface = PMF_NAVIGATION_GET_IFACE(navigation);
  if (iface->send_event)
    iface->send_event(navigation, structure);
  else
    pmf_structure_free(structure);
}

void pmf_navigation_send_key_event(PmfNavigation *navigation, const gchar *event,
                                   const gchar *key) {
  // Checked before the structure is built, so a bad call allocates nothing.
  g_return_if_fail(PMF_IS_NAVIGATION(navigation));
  g_return_if_fail(event != nullptr && key != nullptr);
  pmf_navigation_send_event(
      navigation, pmf_structure_new(PMF_NAVIGATION_STRUCTURE_NAME, "event", G_TYPE_STRING, event,
                                    "key", G_TYPE_STRING, key, nullptr));
}

void pmf_navigation_send_mouse_event(PmfNavigation *navigation, const gchar *event, int button,
                                     double x, double y) {
  g_return_if_fail(PMF_IS_NAVIGATION(navigation));
  g_return_if_fail(event != nullptr);
  // The variadic values must match their declared types exactly. A move to (12.5, 40.0) gives
  // button 0, pointer_x 12.5 and pointer_y 40.0.
  pmf_navigation_send_event(
      navigation, pmf_structure_new(PMF_NAVIGATION_STRUCTURE_NAME, "event", G_TYPE_STRING, event,
                                    "button", G_TYPE_INT, button, "pointer_x", G_TYPE_DOUBLE, x,
                                    "pointer_y", G_TYPE_DOUBLE, y, nullptr));
}
