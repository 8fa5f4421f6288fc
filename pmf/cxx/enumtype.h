// Registering an enumeration or flags type from a static table of values, once.
//
// Every *_get_type function of an enumeration or flags type is written the same way:
//
//   constexpr GEnumValue kStateValues[] = {
//       {PMF_TASK_STARTED, "PMF_TASK_STARTED", "started"},
//       ...
//       {0, nullptr, nullptr},
//   };
//
//   GType pmf_task_state_get_type(void) {
//     static gsize type = 0;
//     return pmf::register_enum_once(&type, "PmfTaskState", kStateValues);
//   }
//
// The table is kept by GLib for the life of the process, so it has static storage and ends
// with an all-zero entry. Any thread may call the type function; the first call registers.
#pragma once

#include <glib-object.h>

#include <span>

namespace pmf {

namespace detail {

template <typename Value, GType (*Register)(const gchar *, const Value *)>
GType register_once(gsize *type_id, const gchar *name, std::span<const Value> values) {
  if (g_once_init_enter(type_id)) {
    g_assert(!values.empty() && values.back().value_name == nullptr);
    g_once_init_leave(type_id, Register(g_intern_static_string(name), values.data()));
  }
  return *type_id;
}

}  // namespace detail

// Registers the enumeration |name| with |values| the first time it is called for |type_id|
// (a zero-initialised static of the caller) and returns the type then and afterwards.
inline GType register_enum_once(gsize *type_id, const gchar *name,
                                std::span<const GEnumValue> values) {
  return detail::register_once<GEnumValue, g_enum_register_static>(type_id, name, values);
}

// The same for a flags type.
inline GType register_flags_once(gsize *type_id, const gchar *name,
                                 std::span<const GFlagsValue> values) {
  return detail::register_once<GFlagsValue, g_flags_register_static>(type_id, name, values);
}

}  // namespace pmf
