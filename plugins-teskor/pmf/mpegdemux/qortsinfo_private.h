// What the programme-table info objects share: their value arrays of byte strings.
#pragma once

#include <glib-object.h>

namespace pmf::mpegdemux {

G_GNUC_BEGIN_IGNORE_DEPRECATIONS

inline GValueArray *new_value_array() {
  return g_value_array_new(0);
}

inline void free_value_array(GValueArray *array) {
  if (array)
    g_value_array_free(array);
}

// Appends |value| and unsets it.
inline void append_value(GValueArray *array, GValue *value) {
  g_value_array_append(array, value);
  g_value_unset(value);
}

// Appends a copy of |length| bytes of |descriptor| as a byte string.
inline void append_descriptor(GValueArray *array, const gchar *descriptor, guint length) {
  GValue v = G_VALUE_INIT;
  g_value_init(&v, G_TYPE_GSTRING);
  g_value_take_boxed(&v, g_string_new_len(descriptor, length));
  append_value(array, &v);
}

inline GParamSpec *value_array_spec(const gchar *name, const gchar *nick, const gchar *blurb,
                                    GParamSpec *element) {
  return g_param_spec_value_array(
      name, nick, blurb, element,
      static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS));
}

G_GNUC_END_IGNORE_DEPRECATIONS

inline GParamSpec *descriptor_spec() {
  return g_param_spec_boxed("descriptor", "descriptor", "", G_TYPE_GSTRING,
                            static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS));
}

}  // namespace pmf::mpegdemux
