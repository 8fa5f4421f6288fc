// The interface through which an element says which of its interfaces it can serve now.

#include <pmf/interfaces/implementsinterface.h>

#include <pmf/interfaces/interfaces_private.h>

// Decides whether an instance can serve an interface now, first by its type and then by its
// optional supported slot. The cast builds on the check and adds the critical.
GType pmf_implements_interface_get_type(void) {
  static gsize type = 0;
  return pmf::interfaces::register_interface_once(
      &type, {"PmfImplementsInterface", sizeof(PmfImplementsInterfaceClass), nullptr, nullptr,
              PMF_TYPE_ELEMENT});
}

gboolean pmf_implements_interface_check(gpointer from, GType type) {
  if (!from || !G_TYPE_CHECK_INSTANCE_TYPE(from, type))
    return FALSE;
  // Without this interface an element states no limits, so its type alone decides.
  if (!PMF_IS_IMPLEMENTS_INTERFACE(from))
    return TRUE;
  PmfImplementsInterfaceClass *iface = PMF_IMPLEMENTS_INTERFACE_GET_CLASS(from);
  return !iface->supported || iface->supported(PMF_IMPLEMENTS_INTERFACE(from), type);
}

gpointer pmf_implements_interface_cast(gpointer from, GType type) {
  if (pmf_implements_interface_check(from, type))
    return from;
  g_critical("object %p does not offer the interface %s now", from, g_type_name(type));
  return nullptr;
}
