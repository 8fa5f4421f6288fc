// pmf-inspect-0.10: an element's properties with their flags, value type and range, and the
// current value (the default for a property that cannot be read).

#include "tools/inspect.h"

#include <pmf/cxx/ref.h>

#include <optional>
#include <string>
#include <type_traits>

namespace pmf::tools {

namespace {

// Where the lines below a property's name start.
constexpr int kIndent = 24;

// |value| as text, in the C locale's form whatever the user's locale.
template <typename T>
std::string number(T value) {
  // The size is GLib's for a double as text; a 64-bit integer needs at most 20 characters and the
  // terminator, so it fits as well.
  gchar buffer[G_ASCII_DTOSTR_BUF_SIZE];
  // The branch is picked at compile time from T. Integers are widened to 64 bits so that one
  // format serves each signedness, which also makes a gint8 of 65 print as "65" and not as a
  // letter. Floating values keep seven significant digits: 3.14159265 becomes "3.141593".
  if constexpr (std::is_floating_point_v<T>)
    g_ascii_formatd(buffer, sizeof buffer, "%.7g", value);
  else if constexpr (std::is_signed_v<T>)
    g_snprintf(buffer, sizeof buffer, "%" G_GINT64_FORMAT, static_cast<gint64>(value));
  else
    g_snprintf(buffer, sizeof buffer, "%" G_GUINT64_FORMAT, static_cast<guint64>(value));
  return buffer;
}

// A numeric property made ready for print_value: the numbers are already text, so one format line
// serves the ten numeric kinds. |kind| points at a string literal and is not owned.
struct Range {
  const gchar *kind;
  std::string minimum, maximum, value;
};

template <typename Spec, typename T>
Range range_of(const gchar *kind, const Spec *spec, T value) {
  // The limits keep the field types of |spec|, so number() chooses their format from those: a
  // guint64 maximum prints as 18446744073709551615, not as -1.
  return {kind, number(spec->minimum), number(spec->maximum), number(value)};
}

// Tells the kind by the param spec and reads |value| with the getter of the same type, as GValue
// demands. An empty result means the property is not numeric, and print_value goes on to its other
// cases.
std::optional<Range> numeric_range(GParamSpec *pspec, const GValue *value) {
  if (G_IS_PARAM_SPEC_CHAR(pspec))
    return range_of("Character", G_PARAM_SPEC_CHAR(pspec), g_value_get_schar(value));
  if (G_IS_PARAM_SPEC_UCHAR(pspec))
    return range_of("Unsigned Character", G_PARAM_SPEC_UCHAR(pspec), g_value_get_uchar(value));
  if (G_IS_PARAM_SPEC_INT(pspec))
    return range_of("Integer", G_PARAM_SPEC_INT(pspec), g_value_get_int(value));
  if (G_IS_PARAM_SPEC_UINT(pspec))
    return range_of("Unsigned Integer", G_PARAM_SPEC_UINT(pspec), g_value_get_uint(value));
  if (G_IS_PARAM_SPEC_LONG(pspec))
    return range_of("Long", G_PARAM_SPEC_LONG(pspec), g_value_get_long(value));
  if (G_IS_PARAM_SPEC_ULONG(pspec))
    return range_of("Unsigned Long", G_PARAM_SPEC_ULONG(pspec), g_value_get_ulong(value));
  if (G_IS_PARAM_SPEC_INT64(pspec))
    return range_of("Integer64", G_PARAM_SPEC_INT64(pspec), g_value_get_int64(value));
  if (G_IS_PARAM_SPEC_UINT64(pspec))
    return range_of("Unsigned Integer64", G_PARAM_SPEC_UINT64(pspec), g_value_get_uint64(value));
  if (G_IS_PARAM_SPEC_FLOAT(pspec))
    return range_of("Float", G_PARAM_SPEC_FLOAT(pspec), g_value_get_float(value));
  if (G_IS_PARAM_SPEC_DOUBLE(pspec))
    return range_of("Double", G_PARAM_SPEC_DOUBLE(pspec), g_value_get_double(value));
  return std::nullopt;
}

std::string flags_text(GParamFlags flags) {
  static constexpr struct {
    GParamFlags flag;
    const gchar *name;
  } kFlags[] = {{G_PARAM_READABLE, "readable"},
                {G_PARAM_WRITABLE, "writable"},
                {G_PARAM_CONSTRUCT, "construct"},
                {G_PARAM_CONSTRUCT_ONLY, "construct-only"},
                {G_PARAM_DEPRECATED, "deprecated"}};
  std::string text;
  for (const auto &known : kFlags) {
    // Flags outside the table are passed over silently. A readable and writable property gives
    // "readable, writable", in table order.
    if (!(flags & known.flag))
      continue;
    if (!text.empty())
      text += ", ";
    text += known.name;
  }
  return text;
}

void print_enum(GParamSpec *pspec, const GValue *value) {
  GEnumClass *klass = G_PARAM_SPEC_ENUM(pspec)->enum_class;
  const gint current = g_value_get_enum(value);
  // Null when |current| is not a member of the enum, hence the "(unknown)" below; the number is
  // printed either way.
  GEnumValue *named = g_enum_get_value(klass, current);
  g_print("%*sEnum \"%s\" Default: %d, \"%s\"\n", kIndent, "", g_type_name(pspec->value_type),
          current, named ? named->value_nick : "(unknown)");
  for (guint i = 0; i < klass->n_values; ++i) {
    const GEnumValue &v = klass->values[i];
    g_print("%*s(%d): %-16s - %s\n", kIndent + 3, "", v.value, v.value_nick, v.value_name);
  }
}

void print_flags(GParamSpec *pspec, const GValue *value) {
  GFlagsClass *klass = G_PARAM_SPEC_FLAGS(pspec)->flags_class;
  const guint current = g_value_get_flags(value);
  std::string set;
  for (guint i = 0; i < klass->n_values; ++i) {
    const GFlagsValue &v = klass->values[i];
    // An entry is named when its bits are all set. With 0x3 current, entries 0x1, 0x2 and 0x3 are
    // all named, joined by "+"; with 0x1 current, entry 0x3 is not, as the masked result is 0x1. A
    // zero entry is left out because it would match whatever is set.
    if (v.value && (current & v.value) == v.value)
      set += (set.empty() ? "" : "+") + std::string(v.value_nick);
  }
  g_print("%*sFlags \"%s\" Default: 0x%08x, \"%s\"\n", kIndent, "", g_type_name(pspec->value_type),
          current, set.empty() ? "(none)" : set.c_str());
  for (guint i = 0; i < klass->n_values; ++i) {
    const GFlagsValue &v = klass->values[i];
    g_print("%*s(0x%08x): %-16s - %s\n", kIndent + 3, "", v.value, v.value_nick, v.value_name);
  }
}

void print_fraction(GParamSpec *pspec, const GValue *value) {
  auto *spec = PMF_PARAM_SPEC_FRACTION(pspec);
  // The limits come from the spec, the last fraction from |value|.
  g_print("%*sFraction. Range: %d/%d - %d/%d Default: %d/%d\n", kIndent, "", spec->min_num,
          spec->min_den, spec->max_num, spec->max_den, pmf_value_get_fraction_numerator(value),
          pmf_value_get_fraction_denominator(value));
}

void print_caps_value(const GValue *value) {
  auto *caps = static_cast<const PmfCaps *>(g_value_get_boxed(value));
  if (!caps) {
    g_print("%*sCaps (NULL)\n", kIndent, "");
    return;
  }
  g_print("%*sCaps:\n", kIndent, "");
  print_caps(caps, kIndent + 2);
}

// The order of the cases matters: specific kinds come first and broad type tests last. Caps are
// read as a boxed value, so if the boxed case came before theirs, their contents would give way to
// a bare type name. Objects, mini objects, boxed values and pointers are described without reading
// |value|.
void print_value(GParamSpec *pspec, const GValue *value) {
  const GType type = pspec->value_type;
  if (std::optional<Range> range = numeric_range(pspec, value)) {
    g_print("%*s%s. Range: %s - %s Default: %s\n", kIndent, "", range->kind, range->minimum.c_str(),
            range->maximum.c_str(), range->value.c_str());
  } else if (type == G_TYPE_STRING) {
    const gchar *text = g_value_get_string(value);
    if (text)
      g_print("%*sString. Default: \"%s\"\n", kIndent, "", text);
    else
      g_print("%*sString. Default: null\n", kIndent, "");
  } else if (type == G_TYPE_BOOLEAN) {
    g_print("%*sBoolean. Default: %s\n", kIndent, "",
            g_value_get_boolean(value) ? "true" : "false");
  } else if (G_IS_PARAM_SPEC_ENUM(pspec)) {
    print_enum(pspec, value);
  } else if (G_IS_PARAM_SPEC_FLAGS(pspec)) {
    print_flags(pspec, value);
  } else if (PMF_IS_PARAM_SPEC_FRACTION(pspec)) {
    print_fraction(pspec, value);
  } else if (type == PMF_TYPE_CAPS) {
    print_caps_value(value);
  } else if (g_type_is_a(type, G_TYPE_OBJECT)) {
    g_print("%*sObject of type \"%s\"\n", kIndent, "", g_type_name(type));
  } else if (g_type_is_a(type, PMF_TYPE_MINI_OBJECT)) {
    g_print("%*sMiniObject of type \"%s\"\n", kIndent, "", g_type_name(type));
  } else if (G_TYPE_FUNDAMENTAL(type) == G_TYPE_BOXED) {
    g_print("%*sBoxed pointer of type \"%s\"\n", kIndent, "", g_type_name(type));
  } else if (G_TYPE_FUNDAMENTAL(type) == G_TYPE_POINTER) {
    g_print("%*sPointer.\n", kIndent, "");
  } else {
    g_print("%*sOf type \"%s\"\n", kIndent, "", g_type_name(type));
  }
}

}  // namespace

// Walks the properties of the element's class, inherited ones included, and hands each spec with a
// matching value to print_value.
void print_properties(PmfElement *element) {
  guint count = 0;
  GParamSpec **pspecs = g_object_class_list_properties(G_OBJECT_GET_CLASS(element), &count);
  g_print("Element Properties:\n");
  for (guint i = 0; i < count; ++i) {
    GParamSpec *pspec = pspecs[i];
    // Made anew for each property with its own type, since both ways of filling it below need a
    // value of the property's type.
    ScopedValue value(pspec->value_type);
    // GObject refuses to read a property without this flag and would leave |value| unfilled, so
    // the spec's default stands in.
    if (pspec->flags & G_PARAM_READABLE)
      g_object_get_property(G_OBJECT(element), pspec->name, value.get());
    else
      g_param_value_set_default(pspec, value.get());

    // A property may have been registered without a description, and null must not reach "%s".
    const gchar *blurb = g_param_spec_get_blurb(pspec);
    g_print("  %-20s: %s\n", pspec->name, blurb ? blurb : "");
    g_print("%*sflags: %s\n", kIndent, "", flags_text(pspec->flags).c_str());
    print_value(pspec, value.get());
  }
  if (count == 0)
    g_print("  none\n");
  g_print("\n");
  // Frees the array alone; the specs in it belong to the class.
  g_free(pspecs);
}

}  // namespace pmf::tools
