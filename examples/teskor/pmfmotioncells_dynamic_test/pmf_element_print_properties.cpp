// The property table printer. Rows are laid out in fixed columns (name, current value, type),
// each row starting with the property's access flags ("rwc", "-" where one is missing) and
// ending with its range and default.

#include "pmf_element_print_properties.h"

#include <string>

namespace {

// The column widths the table is printed with.
constexpr int kNameWidth = 21;
constexpr int kValueWidth = 19;
constexpr int kTypeWidth = 23;

// Centres each title in dashes to fill its column, the odd dash going to the right. " type " has 6
// characters, so a width of 23 leaves n = 17: 8 dashes before it and 9 after.
void print_column_titles(int name_width, int value_width, int type_width) {
  struct Column {
    const char *title;
    int width;
  } const columns[] = {
      {" property name ", name_width}, {" current value ", value_width}, {" type ", type_width}};
  std::string line = "<-->|<";
  for (const Column &column : columns) {
    // A title longer than its column makes n negative. The MAX below must clamp it before the cast
    // to size_t, which would turn a negative count into a huge one.
    const int n = column.width - static_cast<int>(std::char_traits<char>::length(column.title));
    line.append(static_cast<size_t>(MAX(n / 2, 0)), '-');
    line += column.title;
    line.append(static_cast<size_t>(MAX(n - n / 2, 0)), '-');
    // Closing a column also opens the next one, so after the last title the line is ready for the
    // range and default heading, which has no fixed width.
    line += ">|<";
  }
  line += "----- range and default ----->";
  g_print("\n%s\n", line.c_str());
}

// These two rows use the same columns as the properties, with four blanks where a property row has
// its access flags. An element without a factory gets empty cells.
void print_element_info(PmfElement *element, int name_width, int value_width, int type_width) {
  g_print("    | %-*s", name_width, "ELEMENT CLASS NAME");
  g_print(" | %-*s", value_width, G_OBJECT_TYPE_NAME(element));
  g_print(" | %-*s | \n", type_width, "");

  PmfElementFactory *factory = pmf_element_get_factory(element);
  g_print("    | %-*s", name_width, "ELEMENT FACTORY NAME");
  g_print(" | %-*s", value_width, factory ? PMF_OBJECT_NAME(factory) : "");
  g_print(" | %-*s | \n", type_width, factory ? pmf_element_factory_get_longname(factory) : "");
}

// The nicks of the defined values set in |flags|, joined with " | " (a new string).
gchar *flags_to_string(GFlagsValue *values, guint flags) {
  // The array has to end with an entry whose value_name is null, as GLib's flags arrays do;
  // nothing else bounds this count.
  guint count = 0;
  while (values[count].value_name)
    ++count;
  // An exact match wins, so a named combination, or a value of zero that has a name, is shown by
  // its own nick and not split up.
  for (guint i = 0; i < count; ++i) {
    if (values[i].value == flags)
      return g_strdup(values[i].value_nick);
  }
  std::string text;
  guint remaining = flags;
  // Goes from the last value to the first; the test before the decrement keeps the unsigned index
  // from wrapping. With values 1 "a", 2 "b" and 4 "c", flags of 5 take "c", leave 1, then take
  // "a", giving "c | a". Bits that no value covers are left out of the text.
  for (guint i = count; i-- > 0;) {
    const guint value = values[i].value;
    // Only values still wholly in what is left, so that a combination counted once is not
    // taken away a second time.
    if (value == 0 || (remaining & value) != value)
      continue;
    if (!text.empty())
      text += " | ";
    text += values[i].value_nick;
    if (value == remaining)
      break;
    // Subtracting clears exactly these bits, since the test above made sure that all of them are
    // still set in what remains.
    remaining -= value;
  }
  return g_strdup(text.empty() ? "(none)" : text.c_str());
}

// Callback for pmf_structure_foreach in print_caps. The user data is the row prefix, and each
// field starts its own line, so the last line stays open for the caller to end. Returning TRUE
// keeps the iteration going.
gboolean print_field(GQuark field, const GValue *value, gpointer user_data) {
  const auto *prefix = static_cast<const gchar *>(user_data);
  gchar *text = pmf_value_serialize(value);
  g_print("\n%s  %-15.15s - %s", prefix, g_quark_to_string(field), text ? text : "");
  g_free(text);
  return TRUE;
}

void print_caps(const PmfCaps *caps, const gchar *prefix) {
  g_return_if_fail(caps != nullptr);
  // The two special cases come first because they have no list of structures to show; the loop
  // below handles only caps with real contents.
  if (pmf_caps_is_any(caps)) {
    g_print("%s | %s", prefix, "ANY                 |                     |");
    return;
  }
  if (pmf_caps_is_empty(caps)) {
    g_print("%s | %s", prefix, "EMPTY               |                     |");
    return;
  }
  for (guint i = 0; i < pmf_caps_get_size(caps); ++i) {
    PmfStructure *structure = pmf_caps_get_structure(caps, i);
    g_print("%s", pmf_structure_get_name(structure));
    pmf_structure_foreach(structure, print_field, const_cast<gchar *>(prefix));
  }
}

// The enumeration's nick for |value|, or "" when it has none.
const gchar *enum_nick(GEnumClass *klass, gint value) {
  GEnumValue *found = g_enum_get_value(klass, value);
  return found ? found->value_nick : "";
}

// The class reference keeps the enumeration's nicks valid while they are printed, so it is dropped
// last. For an unreadable property the 0 in current is only a filler that is never shown.
void print_enum(GParamSpec *param, const GValue *value, bool readable) {
  GEnumClass *klass = G_ENUM_CLASS(g_type_class_ref(param->value_type));
  const gint current = readable ? g_value_get_enum(value) : 0;
  gchar *text = readable ? g_strdup_printf("%d, \"%s\"", current, enum_nick(klass, current))
                         : g_strdup("<not readable>");
  const gint def = G_PARAM_SPEC_ENUM(param)->default_value;
  // The width is passed twice, as minimum and as precision: shorter text is padded to 19
  // characters and longer text is cut there, which keeps the next column in place.
  g_print("%-*.*s", kValueWidth, kValueWidth, text);
  g_print(" | Enum \"%s\" : %d, \"%s\"", g_type_name(param->value_type), def,
          enum_nick(klass, def));
  g_free(text);
  g_type_class_unref(klass);
}

// Prints the current value and the default as hexadecimal with nicks, then one extra row for each
// flag the type defines. Those rows begin with a newline, so the table's closing newline still
// comes from pmf_element_print_properties.
void print_flags(GParamSpec *param, const GValue *value, bool readable) {
  GFlagsClass *klass = G_FLAGS_CLASS(g_type_class_ref(param->value_type));
  gchar *text;
  if (readable) {
    const guint current = g_value_get_flags(value);
    gchar *nicks = flags_to_string(klass->values, current);
    text = g_strdup_printf("0x%08x, \"%s\"", current, nicks);
    g_free(nicks);
  } else {
    text = g_strdup("<not readable>");
  }
  g_print("%-*.*s", kValueWidth, kValueWidth, text);
  g_free(text);
  // The temporary string lives until the end of this full statement, so the pointer from c_str()
  // is valid for the whole g_print call.
  g_print(" | %-*.*s", kTypeWidth, kTypeWidth,
          (std::string("Flags \"") + g_type_name(param->value_type) + "\"").c_str());
  const guint def = G_PARAM_SPEC_FLAGS(param)->default_value;
  gchar *def_text = flags_to_string(klass->values, def);
  g_print(" | 0x%08x, \"%s\"", def, def_text);
  g_free(def_text);
  for (guint i = 0; i < klass->n_values; ++i) {
    const GFlagsValue &flag = klass->values[i];
    g_print("\n    | %-*.*s |   (0x%08x): %-16s - %s", kNameWidth, kNameWidth, "", flag.value,
            flag.value_nick, flag.value_name);
  }
  g_type_class_unref(klass);
}

void print_fraction(GParamSpec *param, const GValue *value, bool readable) {
  const PmfParamSpecFraction *fraction = PMF_PARAM_SPEC_FRACTION(param);
  if (readable)
    g_print("%d/%d", pmf_value_get_fraction_numerator(value),
            pmf_value_get_fraction_denominator(value));
  else
    g_print("<not readable>");
  g_print(" | %-*.*s", kTypeWidth, kTypeWidth, " Fraction. ");
  // Bounds and default are stored as numerator and denominator pairs and are printed that way,
  // neither divided nor reduced.
  g_print(" | (%d/%d - %d/%d)", fraction->min_num, fraction->min_den, fraction->max_num,
          fraction->max_den);
  g_print("   %d/%d ", fraction->def_num, fraction->def_den);
}

// The parameter specification type of value arrays (its GLib macro is kept for old code only).
GType value_array_param_type() {
  // The lookup by name runs on the first call only; later calls return the stored type.
  static const GType type = g_type_from_name("GParamValueArray");
  return type;
}

// The value, type, range and default of a property whose value is of no fundamental type the
// table names by itself.
void print_other(GParamSpec *param, const GValue *value, bool readable) {
  const gchar *type_name = g_type_name(param->value_type);
  // Caps are recognised by the value type, ahead of the tests on the kind of specification. The
  // boxed and mini object branches print just a type name, while this one lists the contents.
  if (param->value_type == PMF_TYPE_CAPS) {
    // An unreadable property and one that holds no caps both end up as a null pointer here and
    // share the "Caps (NULL)" text.
    const PmfCaps *caps = readable ? pmf_value_get_caps(value) : nullptr;
    if (caps) {
      // The prefix leaves the flags and name columns blank, so that the field lines of print_caps
      // continue under the value column. It is a new string and is freed after use.
      gchar *prefix = g_strdup_printf("    | %-*.*s | ", kNameWidth, kNameWidth, "");
      print_caps(caps, prefix);
      g_free(prefix);
    } else {
      g_print("%-*s | %-*.*s |", kValueWidth, "Caps (NULL)", kTypeWidth, kTypeWidth, "");
    }
  } else if (G_IS_PARAM_SPEC_ENUM(param)) {
    print_enum(param, value, readable);
  } else if (G_IS_PARAM_SPEC_FLAGS(param)) {
    print_flags(param, value, readable);
  } else if (G_IS_PARAM_SPEC_OBJECT(param)) {
    // From here on, several branches show the type's name in the value column instead of the value
    // itself, so they need not look at readable.
    g_print("%-*.*s | Object of type \"%s\"", kValueWidth, kValueWidth, type_name, type_name);
  } else if (G_IS_PARAM_SPEC_BOXED(param)) {
    g_print("%-*.*s | Boxed pointer of type \"%s\"", kValueWidth, kValueWidth, type_name,
            type_name);
  } else if (G_IS_PARAM_SPEC_POINTER(param)) {
    if (param->value_type != G_TYPE_POINTER)
      g_print("%-*.*s | Pointer of type \"%s\"", kValueWidth, kValueWidth, type_name, type_name);
    else
      g_print("%-*.*s |", kValueWidth, kValueWidth, "Pointer.");
  } else if (G_TYPE_CHECK_INSTANCE_TYPE(param, value_array_param_type())) {
    // The branch condition has already checked the specification's type, which is what makes this
    // cast valid. The element specification may be null, meaning that the array does not say what
    // it holds.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GParamSpec *element_spec = reinterpret_cast<GParamSpecValueArray *>(param)->element_spec;
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (element_spec)
      g_print("%-*.*s :Array of GValues of type \"%s\"", kValueWidth, kValueWidth, type_name,
              g_type_name(element_spec->value_type));
    else
      g_print("%-*.*s :", kValueWidth, kValueWidth, "Array of GValues");
  } else if (PMF_IS_PARAM_SPEC_FRACTION(param)) {
    print_fraction(param, value, readable);
  } else if (PMF_IS_PARAM_SPEC_MINI_OBJECT(param)) {
    g_print("%-*.*s | MiniObject of type \"%s\"", kValueWidth, kValueWidth, type_name, type_name);
  } else {
    g_print("Unknown type %ld \"%s\"", static_cast<long>(param->value_type), type_name);
  }
}

// The current value (or "<not readable>"), the type column and the range and default of a
// property whose value is of a fundamental type.
template <typename Getter, typename Spec>
void print_number(const char *value_format, const char *type_name, const char *range_format,
                  const GValue *value, bool readable, Getter get, const Spec *spec) {
  // The format takes its width as an argument, and its conversion must match what get returns,
  // since g_print cannot check it here. For an integer with bounds 0 and 100 and default 5, the
  // range format gives " | (0 - 100)   5 ".
  if (readable)
    g_print(value_format, kValueWidth, get(value));
  else
    g_print("%-*s", kValueWidth, "<not readable>");
  g_print(" | %-*s", kTypeWidth, type_name);
  g_print(range_format, spec->minimum, spec->maximum, spec->default_value);
}

// Returns true when the value, type, range and default have been printed, and false with nothing
// printed, which tells the caller to use print_other. Enumerations, flags, objects, boxed types
// and pointers have fundamental types not listed here and so take that second route.
bool print_fundamental(GParamSpec *param, const GValue *value, bool readable) {
  switch (G_TYPE_FUNDAMENTAL(param->value_type)) {
    case G_TYPE_BOOLEAN:
      g_print("%-*s", kValueWidth,
              readable ? (g_value_get_boolean(value) ? "true" : "false") : "<not readable>");
      g_print(" | %-*s", kTypeWidth, "G_TYPE_BOOLEAN");
      g_print(" | %s ", G_PARAM_SPEC_BOOLEAN(param)->default_value ? "true" : "false");
      return true;
    case G_TYPE_INT:
      print_number("%-*d", "G_TYPE_INT", " | (%d - %d)   %d ", value, readable, g_value_get_int,
                   G_PARAM_SPEC_INT(param));
      return true;
    case G_TYPE_UINT:
      print_number("%-*u", "G_TYPE_UINT", " | (%u - %u)   %u ", value, readable, g_value_get_uint,
                   G_PARAM_SPEC_UINT(param));
      return true;
    case G_TYPE_LONG:
      print_number("%-*ld", "G_TYPE_LONG", " | (%ld - %ld)   %ld ", value, readable,
                   g_value_get_long, G_PARAM_SPEC_LONG(param));
      return true;
    case G_TYPE_ULONG:
      print_number("%-*lu", "G_TYPE_ULONG", " | (%lu - %lu)   %lu ", value, readable,
                   g_value_get_ulong, G_PARAM_SPEC_ULONG(param));
      return true;
    case G_TYPE_INT64:
      // The 64-bit length modifier differs between platforms, so GLib's macro is spliced into each
      // format string.
      print_number("%-*" G_GINT64_FORMAT, "G_TYPE_INT64",
                   " | (%" G_GINT64_FORMAT " - %" G_GINT64_FORMAT ")   %" G_GINT64_FORMAT " ",
                   value, readable, g_value_get_int64, G_PARAM_SPEC_INT64(param));
      return true;
    case G_TYPE_UINT64:
      print_number("%-*" G_GUINT64_FORMAT, "G_TYPE_UINT64",
                   " | (%" G_GUINT64_FORMAT " - %" G_GUINT64_FORMAT ")   %" G_GUINT64_FORMAT " ",
                   value, readable, g_value_get_uint64, G_PARAM_SPEC_UINT64(param));
      return true;
    case G_TYPE_FLOAT:
      // The %g conversion expects a double. The lambda widens the current value explicitly, while
      // the float bounds and default are widened by the usual promotion of variadic arguments.
      print_number(
          "%-*g", "G_TYPE_FLOAT", " | (%g - %g)   %g ", value, readable,
          [](const GValue *v) { return static_cast<double>(g_value_get_float(v)); },
          G_PARAM_SPEC_FLOAT(param));
      return true;
    case G_TYPE_DOUBLE:
      print_number("%-*g", "G_TYPE_DOUBLE", " | (%g - %g)   %g ", value, readable,
                   g_value_get_double, G_PARAM_SPEC_DOUBLE(param));
      return true;
    case G_TYPE_STRING: {
      if (readable) {
        const gchar *text = g_value_get_string(value);
        // A missing string prints as null without quotes, so it differs from an empty string and
        // from the text "null". The cut at 19 characters counts the opening quote, so a long
        // string shows its first 18 characters and no closing quote.
        gchar *quoted = text ? g_strdup_printf("\"%s\"", text) : g_strdup("null");
        g_print("%-*.*s", kValueWidth, kValueWidth, quoted);
        g_free(quoted);
      } else {
        g_print("%-*s", kValueWidth, "<not readable>");
      }
      g_print(" | %-*s", kTypeWidth, "G_TYPE_STRING");
      const gchar *def = G_PARAM_SPEC_STRING(param)->default_value;
      if (def)
        g_print(" | \"%s\"", def);
      else
        g_print(" | %s", "null");
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

void pmf_element_print_properties(PmfElement *element) {
  g_return_if_fail(element != nullptr);
  guint n_properties = 0;
  // The array is newly allocated and is freed at the end, but the specifications in it belong to
  // the class and must not be released here.
  GParamSpec **properties =
      g_object_class_list_properties(G_OBJECT_GET_CLASS(element), &n_properties);

  print_column_titles(kNameWidth, kValueWidth, kTypeWidth);
  print_element_info(element, kNameWidth, kValueWidth, kTypeWidth);

  for (guint i = 0; i < n_properties; ++i) {
    GParamSpec *param = properties[i];
    GValue value = G_VALUE_INIT;
    g_value_init(&value, param->value_type);
    // A write-only property is never read; its value stays as g_value_init left it, and the
    // printers use this flag to show "<not readable>" instead.
    const bool readable = (param->flags & G_PARAM_READABLE) != 0;
    if (readable)
      g_object_get_property(G_OBJECT(element), param->name, &value);

    // A property that can be read and written but not controlled gives "rw-". The closing zero
    // makes the array a string for g_print.
    const char flags[] = {readable ? 'r' : '-', (param->flags & G_PARAM_WRITABLE) ? 'w' : '-',
                          (param->flags & PMF_PARAM_CONTROLLABLE) ? 'c' : '-', '\0'};
    g_print("%s |", flags);
    g_print(" %-*s | ", kNameWidth, g_param_spec_get_name(param));
    if (!print_fundamental(param, &value, readable))
      print_other(param, &value, readable);

    // The printers leave their last line open, so the row is ended here.
    g_print(readable ? "\n" : " Write only\n");
    g_value_reset(&value);
    // Releases whatever the value holds, such as a string copy or a reference, before the next
    // property sets up its own value.
    g_value_unset(&value);
  }
  if (n_properties == 0)
    g_print("  none\n");
  g_free(properties);
}
