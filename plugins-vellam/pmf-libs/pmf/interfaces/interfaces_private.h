// Helpers shared by the interface and object types of the interfaces library.
#pragma once

#include <glib-object.h>

namespace pmf::interfaces {

// What an interface type is registered with.
struct InterfaceInfo {
  const gchar *name;
  guint class_size;
  GBaseInitFunc base_init;      // run for every class that implements the interface; may be NULL
  GClassInitFunc default_init;  // sets the default record once; may be NULL
  GType prerequisite;           // G_TYPE_INVALID for none
};

// Registers the interface |info| describes the first time |*type_slot| is asked for, from
// any thread, and returns its type.
GType register_interface_once(gsize *type_slot, const InterfaceInfo &info);

// Reports a failed precondition of |function| in the standard GLib form, naming the
// expression as the function documents it.
inline void precondition_failed(const gchar *function, const gchar *expression) {
  g_return_if_fail_warning(G_LOG_DOMAIN, function, expression);
}

}  // namespace pmf::interfaces
