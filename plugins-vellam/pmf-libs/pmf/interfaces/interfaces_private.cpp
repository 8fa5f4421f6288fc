// Registration of the library's interface types.

#include <pmf/interfaces/interfaces_private.h>

namespace pmf::interfaces {

// Registered by hand: an interface may need a base_init (the colour balance creates its signal
// there), which G_DEFINE_INTERFACE cannot declare.
GType register_interface_once(gsize *type_slot, const InterfaceInfo &info) {
  if (g_once_init_enter(type_slot)) {
    GTypeInfo type_info = {};
    type_info.class_size = info.class_size;
    type_info.base_init = info.base_init;
    type_info.class_init = info.default_init;
    GType type = g_type_register_static(G_TYPE_INTERFACE, g_intern_static_string(info.name),
                                        &type_info, GTypeFlags(0));
    if (info.prerequisite != G_TYPE_INVALID)
      g_type_interface_add_prerequisite(type, info.prerequisite);
    g_once_init_leave(type_slot, type);
  }
  return *type_slot;
}

}  // namespace pmf::interfaces
