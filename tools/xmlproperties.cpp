// pmf-xmlinspect: an element's properties with their flags, ranges and current values (the
// value type's initial value for a property that cannot be read), the values of enumeration
// and flags types, and the types of caps and object properties.

#include "tools/xmlinspect.h"
#include "tools/xmlprint.h"

#include <optional>
#include <string>

namespace pmf::tools {

namespace {

// Bounds are kept as text so that one type serves integers and floating-point numbers alike.
struct Range {
  std::string minimum, maximum;
};

// The arguments reach the formatter through a template, so |format| must match their types
// exactly: "%u" with a guint of 5 gives "5".
template <typename... Args>
std::string printed(const gchar *format, Args... args) {
  GCharPtr text(g_strdup_printf(format, args...));
  return text.get();
}

// |value| in |format| ("%f", "%g") with a dot for the decimal point whatever the locale.
std::string decimal(const gchar *format, gdouble value) {
  gchar buffer[G_ASCII_DTOSTR_BUF_SIZE];
  return g_ascii_formatd(buffer, sizeof buffer, format, value);
}

template <typename Spec>
Range printed_range(const gchar *format, const Spec *spec) {
  return {printed(format, spec->minimum), printed(format, spec->maximum)};
}

// Bounds go through decimal() because printed() follows the locale and may write a comma, as in
// 0,5 for 0.5.
template <typename Spec>
Range decimal_range(const gchar *format, const Spec *spec) {
  return {decimal(format, spec->minimum), decimal(format, spec->maximum)};
}

// The range of a numeric property; none for other value types.
std::optional<Range> numeric_range(GParamSpec *pspec) {
  // The test is on the kind of property description, which also holds the bounds. An int property
  // from 0 to 10 gives "0" and "10".
  if (G_IS_PARAM_SPEC_INT(pspec))
    return printed_range("%d", G_PARAM_SPEC_INT(pspec));
  if (G_IS_PARAM_SPEC_UINT(pspec))
    return printed_range("%u", G_PARAM_SPEC_UINT(pspec));
  if (G_IS_PARAM_SPEC_LONG(pspec))
    return printed_range("%ld", G_PARAM_SPEC_LONG(pspec));
  if (G_IS_PARAM_SPEC_ULONG(pspec))
    return printed_range("%lu", G_PARAM_SPEC_ULONG(pspec));
  if (G_IS_PARAM_SPEC_INT64(pspec))
    return printed_range("%" G_GINT64_FORMAT, G_PARAM_SPEC_INT64(pspec));
  if (G_IS_PARAM_SPEC_UINT64(pspec))
    return printed_range("%" G_GUINT64_FORMAT, G_PARAM_SPEC_UINT64(pspec));
  if (G_IS_PARAM_SPEC_FLOAT(pspec))
    return decimal_range("%f", G_PARAM_SPEC_FLOAT(pspec));
  if (G_IS_PARAM_SPEC_DOUBLE(pspec))
    return decimal_range("%g", G_PARAM_SPEC_DOUBLE(pspec));
  return std::nullopt;
}

// The value as the object system displays it ("TRUE", "\"text\"", "NULL", "42", "0.500000"),
// its decimal point a dot whatever the locale.
std::string display_form(const GValue *value) {
  // Floating-point values are taken first, as g_strdup_value_contents() formats them by the
  // locale. A double prints with "%f" here but with "%g" in its range: bounds 0 and 1 read "0" and
  // "1", a value of 0.5 reads "0.500000".
  if (G_VALUE_HOLDS_FLOAT(value))
    return decimal("%f", g_value_get_float(value));
  if (G_VALUE_HOLDS_DOUBLE(value))
    return decimal("%f", g_value_get_double(value));
  GCharPtr text(g_strdup_value_contents(value));
  return text.get();
}

void print_enum(GParamSpec *pspec, const GValue *value) {
  GEnumClass *klass = G_PARAM_SPEC_ENUM(pspec)->enum_class;
  // A number that the enumeration does not define yields no entry, and 0 is printed in its place.
  const GEnumValue *current = g_enum_get_value(klass, g_value_get_enum(value));
  xml::line(3, "<default>%d</default>", current ? current->value : 0);
  xml::open(3, "enum-values");
  for (guint i = 0; i < klass->n_values; ++i)
    xml::line(4, "<value value=\"%d\" nick=\"%s\"/>", klass->values[i].value,
              klass->values[i].value_nick);
  xml::close(3, "enum-values");
}

void print_flags(GParamSpec *pspec, const GValue *value) {
  GFlagsClass *klass = G_PARAM_SPEC_FLAGS(pspec)->flags_class;
  // The value is the whole mask, so flags 1 and 4 set together print 5. Mask and single flags are
  // both cast to signed, so the top bit alone shows as the same negative number in either place.
  xml::line(3, "<default>%d</default>", static_cast<gint>(g_value_get_flags(value)));
  xml::open(3, "flags");
  for (guint i = 0; i < klass->n_values; ++i)
    xml::line(4, "<flag value=\"%d\" nick=\"%s\"/>", static_cast<gint>(klass->values[i].value),
              klass->values[i].value_nick);
  xml::close(3, "flags");
}

// The first matching branch decides. A numeric property gets a range line and its value, an object
// property just the name of its type. A value type that fits no branch, such as a boxed type other
// than caps, prints nothing.
void print_value(GParamSpec *pspec, const GValue *value) {
  const GType type = pspec->value_type;
  if (std::optional<Range> range = numeric_range(pspec)) {
    xml::line(3, "<range min=\"%s\" max=\"%s\"/>", range->minimum.c_str(), range->maximum.c_str());
    xml::text(3, "default", display_form(value).c_str());
  } else if (type == G_TYPE_BOOLEAN || type == G_TYPE_STRING) {
    xml::text(3, "default", display_form(value).c_str());
  } else if (type == PMF_TYPE_CAPS) {
    if (auto *caps = static_cast<const PmfCaps *>(g_value_get_boxed(value)))
      xml::caps(2, "caps", caps);
    else
      xml::text(3, "default", "NULL");
  } else if (G_IS_PARAM_SPEC_ENUM(pspec)) {
    print_enum(pspec, value);
  } else if (G_IS_PARAM_SPEC_FLAGS(pspec)) {
    print_flags(pspec, value);
  } else if (G_TYPE_FUNDAMENTAL(type) == G_TYPE_OBJECT) {
    xml::text(3, "object-type", g_type_name(type));
  }
}

void print_property(PmfElement *element, GParamSpec *pspec) {
  const bool readable = (pspec->flags & G_PARAM_READABLE) != 0;
  // The value must have the property's type before it is read into. A write-only property is not
  // read, so print_value() gets the initial value.
  ScopedValue value(pspec->value_type);
  if (readable)
    g_object_get_property(G_OBJECT(element), pspec->name, value.get());

  xml::open(2, "element-property");
  xml::text(3, "name", pspec->name);
  xml::text(3, "type", g_type_name(pspec->value_type));
  xml::text(3, "nick", g_param_spec_get_nick(pspec));
  xml::text(3, "blurb", g_param_spec_get_blurb(pspec));
  xml::text(3, "flags", readable ? "RW" : "W");
  print_value(pspec, value.get());
  xml::close(2, "element-property");
}

}  // namespace

void print_properties(PmfElement *element) {
  guint count = 0;
  // The list includes inherited properties. The array is the caller's to free; the descriptions in
  // it belong to the class.
  GParamSpec **pspecs = g_object_class_list_properties(G_OBJECT_GET_CLASS(element), &count);
  xml::open(1, "element-properties");
  for (guint i = 0; i < count; ++i)
    print_property(element, pspecs[i]);
  xml::close(1, "element-properties");
  g_free(pspecs);
}

}  // namespace pmf::tools
