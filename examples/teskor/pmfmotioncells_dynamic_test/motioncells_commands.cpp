// The command loop of the motion-cells test and the conversion of a command's value text to
// the property's type.

#include "motioncells_commands.h"

#include <cstdlib>
#include <cstring>

void setProperty(PmfElement *element, const gchar *name, const gchar *text, GType type,
                 GValue *value) {
  switch (G_TYPE_FUNDAMENTAL(type)) {
    case G_TYPE_BOOLEAN:
      g_value_set_boolean(value, strcmp(text, "true") == 0);
      break;
    case G_TYPE_INT:
      g_value_set_int(value, static_cast<gint>(strtol(text, nullptr, 10)));
      break;
    case G_TYPE_UINT:
      g_value_set_uint(value, static_cast<guint>(strtoul(text, nullptr, 10)));
      break;
    case G_TYPE_LONG:
      g_value_set_long(value, strtol(text, nullptr, 10));
      break;
    case G_TYPE_ULONG:
      g_value_set_ulong(value, strtoul(text, nullptr, 0));
      break;
    // The whole 64 bits: a time in milliseconds does not fit in 32.
    case G_TYPE_INT64:
      g_value_set_int64(value, strtoll(text, nullptr, 10));
      break;
    case G_TYPE_UINT64:
      g_value_set_uint64(value, strtoull(text, nullptr, 10));
      break;
    case G_TYPE_FLOAT:
      g_value_set_float(value, static_cast<gfloat>(strtod(text, nullptr)));
      break;
    case G_TYPE_DOUBLE:
      g_value_set_double(value, strtod(text, nullptr));
      break;
    case G_TYPE_STRING:
      g_value_set_string(value, text);
      break;
    default:
      g_printerr("You gave me something wrong type of data !!! \n");
      return;
  }
  g_object_set_property(G_OBJECT(element), name, value);
}

void read_commands(FILE *in, PmfElement *element) {
  for (;;) {
    char name[20] = "";
    char text[100] = "";
    const int items = fscanf(in, "%19s %99s", name, text);
    if (items == EOF)
      break;
    if (items == 0) {
      g_printerr("Error parsing command.\n");
      fgetc(in);  // past what could not be read, so that the next read moves on
      continue;
    }
    if (strcmp(name, "q") == 0 || strcmp(text, "q") == 0)
      break;
    g_print("property: %s -> value: %s \n", name, text);
    GParamSpec *param = g_object_class_find_property(G_OBJECT_GET_CLASS(element), name);
    if (!param || text[0] == '\0' || strcmp(text, "\"") == 0 || strcmp(text, "'") == 0)
      continue;
    GValue value = G_VALUE_INIT;
    g_value_init(&value, param->value_type);
    setProperty(element, name, text, param->value_type, &value);
    g_value_unset(&value);
  }
}
