// The text form of the built-in value types in caps strings, locale-independent.

#include <pmf/pmfvalue.h>

#include <pmf/cxx/ref.h>
#include <pmf/pmffraction.h>
#include <pmf/pmfobject.h>
#include <pmf/pmfvalue_private.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

using pmf::detail::value_items;

// --- numbers ------------------------------------------------------------------------------

// Words that stand for numbers in caps strings.
bool named_number(const gchar *s, gint64 min, gint64 max, gint64 *out) {
  // Matching ignores case. MAX and MIN give the caller's own bounds, so the same word reads as
  // G_MAXINT for an int and as G_MAXINT64 for an int64. The byte order words ignore |min| and
  // |max|.
  if (g_ascii_strcasecmp(s, "MAX") == 0)
    *out = max;
  else if (g_ascii_strcasecmp(s, "MIN") == 0)
    *out = min;
  else if (g_ascii_strcasecmp(s, "LITTLE_ENDIAN") == 0)
    *out = G_LITTLE_ENDIAN;
  else if (g_ascii_strcasecmp(s, "BIG_ENDIAN") == 0)
    *out = G_BIG_ENDIAN;
  else if (g_ascii_strcasecmp(s, "BYTE_ORDER") == 0)
    *out = G_BYTE_ORDER;
  else
    return false;
  return true;
}

// A decimal or 0x-hexadecimal integer, or a named number, within [min, max].
bool parse_signed(const gchar *s, gint64 min, gint64 max, gint64 *out) {
  // Named numbers come first, since none of them would get past the digit checks below.
  if (named_number(s, min, max, out))
    return true;
  // The sign is taken off by hand and the rest is read as an unsigned magnitude, so that
  // G_MININT64, whose magnitude is one above G_MAXINT64, can be read too.
  const gchar *digits = s;
  const bool negative = *digits == '-';
  if (*digits == '-' || *digits == '+')
    ++digits;
  const bool hex = digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
  // g_ascii_strtoull skips leading spaces and takes a sign of its own, so the first character has
  // to be a digit here, or "--5" and "- 5" would get through. This also turns away an empty string
  // and a lone sign. A word such as "abc" passes as hexadecimal digits but fails the end test
  // below, because base 10 consumes none of it.
  if (!g_ascii_isxdigit(digits[hex ? 2 : 0]))
    return false;
  gchar *end = nullptr;
  // errno is cleared first because a successful conversion leaves an old value in place, and the
  // test below takes any non-zero value as overflow.
  errno = 0;
  const guint64 magnitude = g_ascii_strtoull(digits + (hex ? 2 : 0), &end, hex ? 16 : 10);
  if (errno != 0 || *end != '\0')
    return false;
  if (negative) {
    // A magnitude of 9223372036854775808 is allowed only with a minus sign. It doesn't fit in a
    // gint64 before negation, so it is mapped straight to G_MININT64 instead of being cast and
    // negated.
    if (magnitude > static_cast<guint64>(G_MAXINT64) + 1)
      return false;
    const gint64 value = magnitude == static_cast<guint64>(G_MAXINT64) + 1
                             ? G_MININT64
                             : -static_cast<gint64>(magnitude);
    // With a |min| of 0, as parse_unsigned passes, "-5" is refused here while "-0" still reads as
    // 0.
    if (value < min)
      return false;
    *out = value;
  } else {
    // Only the upper bound is tested, because every caller passes a |min| of zero or below.
    if (magnitude > static_cast<guint64>(max))
      return false;
    *out = static_cast<gint64>(magnitude);
  }
  return true;
}

// Reads an unsigned number up to |max| in two steps: parse_signed handles signs, hexadecimal and
// named numbers up to G_MAXINT64, and a plain decimal pass covers the upper half of the guint64
// range.
bool parse_unsigned(const gchar *s, guint64 max, guint64 *out) {
  // MAX has to be caught before parse_signed, which is called with G_MAXINT64 as its bound and
  // would return that instead of |max|. MIN needs no such care, as the lower bound passed is 0.
  if (g_ascii_strcasecmp(s, "MAX") == 0) {
    *out = max;
    return true;
  }
  gint64 small;
  if (parse_signed(s, 0, G_MAXINT64, &small)) {
    if (static_cast<guint64>(small) > max)
      return false;
    *out = static_cast<guint64>(small);
    return true;
  }
  // Above G_MAXINT64 only plain digits remain possible.
  if (!g_ascii_isdigit(s[0]))
    return false;
  // Text that starts with a minus sign never gets here. That matters because g_ascii_strtoull
  // accepts "-1" and wraps it to G_MAXUINT64. A number such as 18446744073709551615 is too large
  // for parse_signed and is read by this pass.
  gchar *end = nullptr;
  errno = 0;
  const guint64 value = g_ascii_strtoull(s, &end, 10);
  if (errno != 0 || *end != '\0' || value > max)
    return false;
  *out = value;
  return true;
}

// Reads a finite double with a point as the decimal separator in any locale. MAX and MIN are the
// largest and the most negative finite values, so MIN is not the smallest positive one.
bool parse_double(const gchar *s, gdouble *out) {
  if (g_ascii_strcasecmp(s, "MAX") == 0) {
    *out = G_MAXDOUBLE;
    return true;
  }
  if (g_ascii_strcasecmp(s, "MIN") == 0) {
    *out = -G_MAXDOUBLE;
    return true;
  }
  // g_ascii_strtod also accepts leading spaces and words such as "inf" and "nan", which this test
  // on the first character keeps out.
  if (!(g_ascii_isdigit(*s) || *s == '-' || *s == '+' || *s == '.'))
    return false;
  gchar *end = nullptr;
  const gdouble value = g_ascii_strtod(s, &end);
  // "-inf" passes the first character test, and "1e999" overflows to infinity; the finite test
  // refuses both. Trailing text, as in "1.5x", fails on |end|.
  if (end == s || *end != '\0' || !std::isfinite(value))
    return false;
  *out = value;
  return true;
}

// The shortest decimal form that reads back as the same number.
gchar *format_double(gdouble value, int max_digits) {
  // Tries one significant digit, then two, and so on until the text reads back as the same number.
  // 0.25 gives "0.2" at one digit, which differs, then "0.25", which matches. As significant
  // digits are counted, 100 comes out as "1e+02".
  gchar buffer[G_ASCII_DTOSTR_BUF_SIZE];
  for (int digits = 1; digits <= max_digits; ++digits) {
    gchar format[8];
    g_snprintf(format, sizeof format, "%%.%dg", digits);
    g_ascii_formatd(buffer, sizeof buffer, format, value);
    const gdouble back = g_ascii_strtod(buffer, nullptr);
    // |max_digits| also tells the two types apart: 17 digits are enough for any double and 9 for
    // any float. A float is compared after narrowing, so 0.1f stops at "0.1"; compared as a double
    // it would not match there, because 0.1f and 0.1 differ as doubles.
    if (max_digits > 9 ? back == value : static_cast<gfloat>(back) == static_cast<gfloat>(value))
      break;
  }
  return g_strdup(buffer);
}

// Like the other serializers here, this returns a newly allocated string that the caller releases
// with g_free.
gchar *serialize_int(const GValue *v) {
  return g_strdup_printf("%d", g_value_get_int(v));
}
gchar *serialize_uint(const GValue *v) {
  return g_strdup_printf("%u", g_value_get_uint(v));
}
gchar *serialize_int64(const GValue *v) {
  return g_strdup_printf("%" G_GINT64_FORMAT, g_value_get_int64(v));
}
gchar *serialize_uint64(const GValue *v) {
  return g_strdup_printf("%" G_GUINT64_FORMAT, g_value_get_uint64(v));
}
gchar *serialize_double(const GValue *v) {
  return format_double(g_value_get_double(v), 17);
}
gchar *serialize_float(const GValue *v) {
  return format_double(g_value_get_float(v), 9);
}

// The deserializers expect |dest| to be initialised to its type already, and report text they
// cannot read by returning FALSE.
gboolean deserialize_int(GValue *dest, const gchar *s) {
  gint64 value;
  if (!parse_signed(s, G_MININT, G_MAXINT, &value)) {
    // A hexadecimal mask such as red_mask=(int)0xff000000 stands for its 32-bit pattern.
    const bool hex = s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
    // The second attempt is for hexadecimal only, so a decimal 4278190080 is still refused as out
    // of range. 0xff000000 is that same number; it fails the first parse and becomes -16777216
    // through the 32-bit casts.
    if (!hex || !parse_signed(s, 0, G_MAXUINT32, &value))
      return FALSE;
    value = static_cast<gint32>(static_cast<guint32>(value));
  }
  g_value_set_int(dest, static_cast<gint>(value));
  return TRUE;
}
gboolean deserialize_uint(GValue *dest, const gchar *s) {
  guint64 value;
  if (!parse_unsigned(s, G_MAXUINT, &value))
    return FALSE;
  g_value_set_uint(dest, static_cast<guint>(value));
  return TRUE;
}
gboolean deserialize_int64(GValue *dest, const gchar *s) {
  gint64 value;
  if (!parse_signed(s, G_MININT64, G_MAXINT64, &value))
    return FALSE;
  g_value_set_int64(dest, value);
  return TRUE;
}
gboolean deserialize_uint64(GValue *dest, const gchar *s) {
  guint64 value;
  if (!parse_unsigned(s, G_MAXUINT64, &value))
    return FALSE;
  g_value_set_uint64(dest, value);
  return TRUE;
}
gboolean deserialize_double(GValue *dest, const gchar *s) {
  gdouble value;
  if (!parse_double(s, &value))
    return FALSE;
  g_value_set_double(dest, value);
  return TRUE;
}
gboolean deserialize_float(GValue *dest, const gchar *s) {
  gdouble value;
  // MAX and MIN are handled before parse_double, which would turn them into the limits of a
  // double, and those fail the float range test below.
  if (g_ascii_strcasecmp(s, "MAX") == 0)
    value = G_MAXFLOAT;
  else if (g_ascii_strcasecmp(s, "MIN") == 0)
    value = -G_MAXFLOAT;
  else if (!parse_double(s, &value) || std::fabs(value) > G_MAXFLOAT)
    return FALSE;
  g_value_set_float(dest, static_cast<gfloat>(value));
  return TRUE;
}

// --- booleans, strings, enums, flags ---------------------------------------------------------

gchar *serialize_boolean(const GValue *v) {
  return g_strdup(g_value_get_boolean(v) ? "true" : "false");
}

gboolean deserialize_boolean(GValue *dest, const gchar *s) {
  // When no type is written, the value grammar tries int before boolean, so "1" and "0" reach
  // these lists only if a boolean was asked for.
  static const gchar *const kTrue[] = {"true", "yes", "t", "1"};
  static const gchar *const kFalse[] = {"false", "no", "f", "0"};
  for (const gchar *word : kTrue) {
    if (g_ascii_strcasecmp(s, word) == 0) {
      g_value_set_boolean(dest, TRUE);
      return TRUE;
    }
  }
  for (const gchar *word : kFalse) {
    if (g_ascii_strcasecmp(s, word) == 0) {
      g_value_set_boolean(dest, FALSE);
      return TRUE;
    }
  }
  return FALSE;
}

// NULL is written as the bare word NULL; a string that reads "NULL" is quoted.
gchar *serialize_string(const GValue *v) {
  const gchar *s = g_value_get_string(v);
  if (!s)
    return g_strdup("NULL");
  // Without the quotes, deserialize_string would read this text back as a null pointer. The
  // comparison is case-sensitive on both sides, so "null" is an ordinary string.
  if (std::strcmp(s, "NULL") == 0)
    return g_strdup("\"NULL\"");
  return g_strdup(pmf::detail::quote_if_needed(s).c_str());
}

gboolean deserialize_string(GValue *dest, const gchar *s) {
  if (s[0] == '"') {
    // |end| is the position just past the closing quote, so anything after it makes the text
    // invalid.
    const gchar *end = pmf::detail::find_quoted_end(s);
    if (!end || *end != '\0')
      return FALSE;
    const std::string text = pmf::detail::unquote(s, end);
    // The check runs on the unquoted text, as that is what gets stored. Because the length is
    // passed, a NUL byte inside the text counts as invalid, so c_str() below cannot cut the string
    // short.
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
      return FALSE;
    g_value_set_string(dest, text.c_str());
    return TRUE;
  }
  if (std::strcmp(s, "NULL") == 0) {
    g_value_set_string(dest, nullptr);
    return TRUE;
  }
  if (!g_utf8_validate(s, -1, nullptr))
    return FALSE;
  g_value_set_string(dest, s);
  return TRUE;
}

gchar *serialize_enum(const GValue *v) {
  auto *klass = static_cast<GEnumClass *>(g_type_class_ref(G_VALUE_TYPE(v)));
  const GEnumValue *entry = g_enum_get_value(klass, g_value_get_enum(v));
  // A value that the class doesn't list is written as its number. The nick belongs to the class,
  // so it is copied before the class reference is dropped.
  gchar *out = entry ? g_strdup(entry->value_nick) : g_strdup_printf("%d", g_value_get_enum(v));
  g_type_class_unref(klass);
  return out;
}

gboolean deserialize_enum(GValue *dest, const gchar *s) {
  auto *klass = static_cast<GEnumClass *>(g_type_class_ref(G_VALUE_TYPE(dest)));
  // The full name is tried first, then the nick, then a number. A number counts only if the class
  // has an entry with that value.
  const GEnumValue *entry = g_enum_get_value_by_name(klass, s);
  if (!entry)
    entry = g_enum_get_value_by_nick(klass, s);
  gint64 number;
  if (!entry && parse_signed(s, G_MININT, G_MAXINT, &number))
    entry = g_enum_get_value(klass, static_cast<gint>(number));
  if (entry)
    g_value_set_enum(dest, entry->value);
  // |entry| points into the class, so its value is copied into |dest| before this release. The
  // return below only tests the pointer.
  g_type_class_unref(klass);
  return entry != nullptr;
}

gchar *serialize_flags(const GValue *v) {
  auto *klass = static_cast<GFlagsClass *>(g_type_class_ref(G_VALUE_TYPE(v)));
  guint flags = g_value_get_flags(v);
  std::string out;
  // Zero has no bits for the loop below to name, so it is written as the nick of a zero entry if
  // the class has one, else as "0".
  if (flags == 0) {
    const GFlagsValue *none = g_flags_get_first_value(klass, 0);
    out = none && none->value == 0 ? none->value_nick : "0";
  }
  while (flags != 0) {
    // Each round takes the first entry whose bits are all set and clears them. With entries a=1
    // and b=2, a value of 7 gives "a", then "b", and the remaining 4 is written as a number:
    // "a+b+0x00000004".
    const GFlagsValue *entry = g_flags_get_first_value(klass, flags);
    // An entry with value 0 would clear no bits and the loop would never end, so it is treated
    // like a missing entry.
    if (!entry || entry->value == 0) {
      gchar rest[16];
      g_snprintf(rest, sizeof rest, "0x%08x", flags);
      out += out.empty() ? "" : "+";
      out += rest;
      break;
    }
    out += out.empty() ? "" : "+";
    out += entry->value_nick;
    flags &= ~entry->value;
  }
  g_type_class_unref(klass);
  return g_strdup(out.c_str());
}

gboolean deserialize_flags(GValue *dest, const gchar *s) {
  auto *klass = static_cast<GFlagsClass *>(g_type_class_ref(G_VALUE_TYPE(dest)));
  // Both "+" and "|" separate flags. An empty string splits into no parts at all, which |ok|
  // starts out refusing; "0" is the way to write no flags.
  gchar **parts = g_strsplit_set(s, "+|", -1);
  guint flags = 0;
  bool ok = parts[0] != nullptr;
  for (gchar **part = parts; *part && ok; ++part) {
    g_strstrip(*part);
    const GFlagsValue *entry = g_flags_get_value_by_name(klass, *part);
    if (!entry)
      entry = g_flags_get_value_by_nick(klass, *part);
    guint64 number;
    // Numbers are combined with the named flags, which is how the hexadecimal remainder written by
    // serialize_flags is read back. |dest| is set only after every part has been understood.
    if (entry)
      flags |= entry->value;
    else if (parse_unsigned(*part, G_MAXUINT, &number))
      flags |= static_cast<guint>(number);
    else
      ok = false;
  }
  g_strfreev(parts);
  g_type_class_unref(klass);
  if (ok)
    g_value_set_flags(dest, flags);
  return ok;
}

// --- the framework's own types --------------------------------------------------------------

gchar *serialize_fourcc(const GValue *v) {
  const guint32 fourcc = pmf_value_get_fourcc(v);
  // All four bytes must be word characters, because the value grammar ends a bare token at the
  // first character that isn't one. Any other code is written as a number.
  bool printable = true;
  for (int shift = 0; shift < 32; shift += 8)
    printable =
        printable && pmf::detail::is_word_char(static_cast<gchar>((fourcc >> shift) & 0xff));
  if (printable)
    return g_strdup_printf("%" PMF_FOURCC_FORMAT, PMF_FOURCC_ARGS(fourcc));
  return g_strdup_printf("0x%08x", fourcc);
}

gboolean deserialize_fourcc(GValue *dest, const gchar *s) {
  const gsize length = std::strlen(s);
  // Any four characters are taken as the code itself, so "1234" means those characters and not the
  // number. The numeric form from serialize_fourcc has ten characters and cannot be mistaken for a
  // code.
  if (length == 4) {
    pmf_value_set_fourcc(dest, PMF_STR_FOURCC(s));
    return TRUE;
  }
  // Shorter codes ("Y8", "Y16") are padded with spaces.
  if (length > 0 && length < 4 && g_ascii_isalpha(s[0])) {
    // The copy overwrites only the first |length| spaces, so "Y8" becomes "Y8" followed by two
    // spaces. The leading letter required above leaves short numbers such as "12" to the numeric
    // branch.
    gchar padded[5] = "    ";
    std::memcpy(padded, s, length);
    pmf_value_set_fourcc(dest, PMF_STR_FOURCC(padded));
    return TRUE;
  }
  guint64 number;
  if (!parse_unsigned(s, G_MAXUINT32, &number))
    return FALSE;
  pmf_value_set_fourcc(dest, static_cast<guint32>(number));
  return TRUE;
}

gchar *serialize_fraction(const GValue *v) {
  return g_strdup_printf("%d/%d", pmf_value_get_fraction_numerator(v),
                         pmf_value_get_fraction_denominator(v));
}

// "n/d", an integer, or a decimal number taken as the nearest fraction.
gboolean deserialize_fraction(GValue *dest, const gchar *s) {
  gint64 numerator, denominator = 1;
  if (const gchar *slash = std::strchr(s, '/')) {
    // parse_signed wants the whole string to be the number, so the part before the slash needs a
    // copy of its own, while the part after it already ends at the terminator.
    const std::string head(s, slash);
    if (!parse_signed(head.c_str(), G_MININT, G_MAXINT, &numerator) ||
        !parse_signed(slash + 1, G_MININT, G_MAXINT, &denominator) || denominator == 0)
      return FALSE;
  } else if (!parse_signed(s, G_MININT, G_MAXINT, &numerator)) {
    // Only text that is not an integer within int range gets here; a whole number such as "30"
    // keeps the denominator of 1 and becomes 30/1.
    gdouble value;
    if (!parse_double(s, &value))
      return FALSE;
    gint n, d;
    pmf_util_double_to_fraction(value, &n, &d);
    numerator = n;
    denominator = d;
  }
  return pmf::detail::set_fraction_checked(dest, static_cast<gint>(numerator),
                                           static_cast<gint>(denominator));
}

// "[ a, b ]" around the two ends.
gchar *serialize_pair(const GValue *start, const GValue *end) {
  std::unique_ptr<gchar, decltype(&g_free)> a(pmf_value_serialize(start), g_free);
  std::unique_ptr<gchar, decltype(&g_free)> b(pmf_value_serialize(end), g_free);
  return g_strdup_printf("[ %s, %s ]", a.get(), b.get());
}

// Wraps the two plain ends in temporary values of the item type, so that they are written by that
// type's own serializer. |setter| has to match |type|.
template <typename T>
gchar *serialize_range_of(GType type, void (*setter)(GValue *, T), T min, T max) {
  GValue a = G_VALUE_INIT, b = G_VALUE_INIT;
  g_value_init(&a, type);
  g_value_init(&b, type);
  setter(&a, min);
  setter(&b, max);
  gchar *out = serialize_pair(&a, &b);
  g_value_unset(&a);
  g_value_unset(&b);
  return out;
}

gchar *serialize_int_range(const GValue *v) {
  return serialize_range_of<gint>(G_TYPE_INT, g_value_set_int, pmf_value_get_int_range_min(v),
                                  pmf_value_get_int_range_max(v));
}
gchar *serialize_int64_range(const GValue *v) {
  return serialize_range_of<gint64>(G_TYPE_INT64, g_value_set_int64,
                                    pmf_value_get_int64_range_min(v),
                                    pmf_value_get_int64_range_max(v));
}
gchar *serialize_double_range(const GValue *v) {
  return serialize_range_of<gdouble>(G_TYPE_DOUBLE, g_value_set_double,
                                     pmf_value_get_double_range_min(v),
                                     pmf_value_get_double_range_max(v));
}
gchar *serialize_fraction_range(const GValue *v) {
  // The ends of a fraction range are values already, so no temporaries are needed.
  return serialize_pair(pmf_value_get_fraction_range_min(v), pmf_value_get_fraction_range_max(v));
}

// Writes the items between |open| and |close|, each with its own type prefix if |typed| is set.
// Two ints give "{ 1, 2 }" and an empty list gives "{ }".
std::string join_items(const GValue *container, const gchar *open, const gchar *close, bool typed) {
  const pmf::detail::ItemsView items = pmf::detail::items_view(container);
  std::string out = open;
  for (guint i = 0; i < items.size; ++i) {
    const GValue *item = &items.values[i];
    out += i ? ", " : " ";
    if (typed) {
      out += pmf::detail::serialize_typed(item);
    } else {
      std::unique_ptr<gchar, decltype(&g_free)> text(pmf_value_serialize(item), g_free);
      out += text ? text.get() : "NULL";
    }
  }
  out += " ";
  out += close;
  return out;
}

gchar *serialize_list(const GValue *v) {
  return g_strdup(join_items(v, "{", "}", false).c_str());
}
gchar *serialize_array(const GValue *v) {
  return g_strdup(join_items(v, "<", ">", false).c_str());
}

// Ranges, lists and arrays read through the grammar, with the item type taken from |dest|.
gboolean deserialize_compound(GValue *dest, const gchar *s) {
  // The grammar has no separate brackets for a GValueArray, so its text is read as an array and
  // converted afterwards.
  const GType type =
      G_VALUE_HOLDS(dest, pmf::detail::value_array_type()) ? PMF_TYPE_ARRAY : G_VALUE_TYPE(dest);
  const GType item_type = pmf::detail::range_item_type(type);
  const gchar *pos = s;
  // parse_value initialises the value it fills, and |dest| is initialised already, so the result
  // goes through a temporary. When parsing fails the temporary is left unset and there is nothing
  // to release.
  GValue parsed = G_VALUE_INIT;
  if (!pmf::detail::parse_value(&pos, item_type, &parsed))
    return FALSE;
  // The grammar accepts any kind of value, so the result must be checked against the wanted type:
  // "{ 1, 2 }" parses well but is no int range. Only spaces may follow the value.
  const bool ok = G_VALUE_TYPE(&parsed) == type && *pmf::detail::skip_spaces(pos) == '\0';
  if (ok && type != G_VALUE_TYPE(dest)) {
    GValue converted = G_VALUE_INIT;
    pmf::detail::value_array_from_items(&parsed, &converted);
    g_value_copy(&converted, dest);
    g_value_unset(&converted);
  } else if (ok) {
    g_value_copy(&parsed, dest);
  }
  g_value_unset(&parsed);
  return ok;
}

gchar *serialize_date(const GValue *v) {
  const GDate *date = pmf_value_get_date(v);
  if (!date || !g_date_valid(date))
    return g_strdup("NULL");
  return g_strdup_printf("%04u-%02u-%02u", g_date_get_year(date), g_date_get_month(date),
                         g_date_get_day(date));
}

gboolean deserialize_date(GValue *dest, const gchar *s) {
  guint year, month, day;
  gchar tail;
  // The extra %c catches trailing text: a clean date converts exactly three fields, while
  // "2024-01-15x" converts four and is refused. The calendar check then rejects dates such as
  // 2024-02-30.
  if (std::sscanf(s, "%4u-%2u-%2u%c", &year, &month, &day, &tail) != 3 ||
      !g_date_valid_dmy(static_cast<GDateDay>(day), static_cast<GDateMonth>(month),
                        static_cast<GDateYear>(year)))
    return FALSE;
  GDate *date = g_date_new_dmy(static_cast<GDateDay>(day), static_cast<GDateMonth>(month),
                               static_cast<GDateYear>(year));
  // The value takes ownership of the new date, so it is not freed here.
  g_value_take_boxed(dest, date);
  return TRUE;
}

gchar *serialize_date_time(const GValue *v) {
  auto *date_time = static_cast<GDateTime *>(g_value_get_boxed(v));
  return date_time ? g_date_time_format_iso8601(date_time) : g_strdup("NULL");
}

gboolean deserialize_date_time(GValue *dest, const gchar *s) {
  // UTC applies only to text that names no time zone of its own.
  GTimeZone *utc = g_time_zone_new_utc();
  GDateTime *date_time = g_date_time_new_from_iso8601(s, utc);
  g_time_zone_unref(utc);
  if (!date_time)
    return FALSE;
  g_value_take_boxed(dest, date_time);
  return TRUE;
}

// A nested structure is written as a quoted structure string.
gchar *serialize_structure(const GValue *v) {
  const PmfStructure *structure = pmf_value_get_structure(v);
  if (!structure)
    return g_strdup("NULL");
  std::unique_ptr<gchar, decltype(&g_free)> text(pmf_structure_to_string(structure), g_free);
  // Quotes and backslashes are escaped so that the inner text cannot end the outer string early:
  // a="b" is written as "a=\"b\"". A structure nested deeper is escaped again at each level.
  std::string quoted = "\"";
  for (const gchar *p = text.get(); *p; ++p) {
    if (*p == '"' || *p == '\\')
      quoted += '\\';
    quoted += *p;
  }
  quoted += '"';
  return g_strdup(quoted.c_str());
}

gboolean deserialize_structure(GValue *dest, const gchar *s) {
  PmfStructure *structure = pmf_structure_from_string(s, nullptr);
  if (!structure)
    return FALSE;
  g_value_take_boxed(dest, structure);
  return TRUE;
}

// --- objects and other boxed types: written only, for people to read -----------------------

// An object of the framework by its path in the bin hierarchy ("/pipeline0/src"), any other
// object by its type name.
gchar *serialize_object(const GValue *v) {
  auto *object = static_cast<GObject *>(g_value_get_object(v));
  if (!object)
    return g_strdup("NULL");
  if (PMF_IS_OBJECT(object)) {
    pmf::GCharPtr path(pmf_object_get_path_string(PMF_OBJECT(object)));
    return g_strdup(pmf::detail::quote_if_needed(path.get()).c_str());
  }
  return g_strdup(G_OBJECT_TYPE_NAME(object));
}

// A boxed type without an entry of its own: a string vector as a list of strings, an error by
// its message, a type that converts to a string by that text, else its type name.
gchar *serialize_boxed(const GValue *v) {
  const gpointer boxed = g_value_get_boxed(v);
  if (!boxed)
    return g_strdup("NULL");
  const GType type = G_VALUE_TYPE(v);
  if (type == G_TYPE_STRV) {
    std::string out = "{";
    for (auto **item = static_cast<gchar **>(boxed); *item; ++item) {
      // |boxed| is the address of the first element, so this comparison picks out the first
      // string, which gets a space instead of a comma.
      out += item == boxed ? " " : ", ";
      out += pmf::detail::quote_if_needed(*item);
    }
    out += " }";
    return g_strdup(out.c_str());
  }
  if (type == G_TYPE_ERROR)
    return g_strdup(pmf::detail::quote_if_needed(static_cast<GError *>(boxed)->message).c_str());
  if (g_value_type_transformable(type, G_TYPE_STRING)) {
    // The scoped value owns the converted text, so the text is copied into the result before the
    // scope ends.
    pmf::ScopedValue text(G_TYPE_STRING);
    g_value_transform(v, text.get());
    const gchar *s = g_value_get_string(text.get());
    return g_strdup(pmf::detail::quote_if_needed(s ? s : "").c_str());
  }
  return g_strdup(g_type_name(type));
}

}  // namespace

namespace pmf::detail {

namespace {

// The one item type of a value, looking through lists, arrays and ranges; G_TYPE_INVALID
// when the items disagree or there are none.
GType leaf_type(const GValue *value) {
  const GType type = G_VALUE_TYPE(value);
  // A range counts as its item type, so a list holding the range [ 1, 5 ] and the int 7 has the
  // single leaf type int.
  if (const GType item = range_item_type(type))
    return item;
  if (type != PMF_TYPE_LIST && type != PMF_TYPE_ARRAY)
    return type;
  GArray *items = value_items(value);
  GType common = G_TYPE_INVALID;
  for (guint i = 0; i < items->len; ++i) {
    const GType item = leaf_type(&g_array_index(items, GValue, i));
    // One nested container without a common type, even an empty one, makes the whole result
    // G_TYPE_INVALID.
    if (item == G_TYPE_INVALID || (common != G_TYPE_INVALID && item != common))
      return G_TYPE_INVALID;
    common = item;
  }
  return common;
}

}  // namespace

// Writes a value with enough type information for the grammar to read it back without guessing.
// One prefix in front is enough when all leaves agree, since the parser hands it down to nested
// items and range ends.
std::string serialize_typed(const GValue *value) {
  const GType type = G_VALUE_TYPE(value);
  // The parser ignores the outer prefix for the items of a GValueArray, so each item has to carry
  // its own type.
  if (type == pmf::detail::value_array_type())
    return std::string("(") + g_type_name(type) + ")" + join_items(value, "<", ">", true);
  const bool container = type == PMF_TYPE_LIST || type == PMF_TYPE_ARRAY;
  const GType leaf = leaf_type(value);
  if (container && leaf == G_TYPE_INVALID) {
    // Mixed or empty: every item carries its own type.
    const bool list = type == PMF_TYPE_LIST;
    // No prefix is written for the container itself, as the brackets already tell a list from an
    // array. An int and a double give "{ (int)1, (double)2.5 }".
    return join_items(value, list ? "{" : "<", list ? "}" : ">", true);
  }
  std::string out = "(";
  // The prefix names the leaf type and not the container, so a list of ints starts with "(int){".
  out += type_to_abbreviation(leaf);
  out += ")";
  std::unique_ptr<gchar, decltype(&g_free)> text(pmf_value_serialize(value), g_free);
  out += text ? text.get() : "NULL";
  return out;
}

// Ranges, lists and arrays can share deserialize_compound because it takes the wanted type from
// the value it fills. A null deserializer marks a type that can be written but not read.
void register_builtin_text() {
  const struct {
    GType type;
    PmfValueSerializeFunc serialize;
    PmfValueDeserializeFunc deserialize;
  } entries[] = {
      {G_TYPE_INT, serialize_int, deserialize_int},
      {G_TYPE_UINT, serialize_uint, deserialize_uint},
      {G_TYPE_INT64, serialize_int64, deserialize_int64},
      {G_TYPE_UINT64, serialize_uint64, deserialize_uint64},
      {G_TYPE_DOUBLE, serialize_double, deserialize_double},
      {G_TYPE_FLOAT, serialize_float, deserialize_float},
      {G_TYPE_BOOLEAN, serialize_boolean, deserialize_boolean},
      {G_TYPE_STRING, serialize_string, deserialize_string},
      {G_TYPE_ENUM, serialize_enum, deserialize_enum},
      {G_TYPE_FLAGS, serialize_flags, deserialize_flags},
      {PMF_TYPE_FOURCC, serialize_fourcc, deserialize_fourcc},
      {PMF_TYPE_INT_RANGE, serialize_int_range, deserialize_compound},
      {PMF_TYPE_INT64_RANGE, serialize_int64_range, deserialize_compound},
      {PMF_TYPE_DOUBLE_RANGE, serialize_double_range, deserialize_compound},
      {PMF_TYPE_FRACTION, serialize_fraction, deserialize_fraction},
      {PMF_TYPE_FRACTION_RANGE, serialize_fraction_range, deserialize_compound},
      {PMF_TYPE_LIST, serialize_list, deserialize_compound},
      {PMF_TYPE_ARRAY, serialize_array, deserialize_compound},
      {pmf::detail::value_array_type(), serialize_array, deserialize_compound},
      {PMF_TYPE_DATE, serialize_date, deserialize_date},
      {PMF_TYPE_DATE_TIME, serialize_date_time, deserialize_date_time},
      {PMF_TYPE_STRUCTURE, serialize_structure, deserialize_structure},
      {G_TYPE_OBJECT, serialize_object, nullptr},
      {G_TYPE_BOXED, serialize_boxed, nullptr},
  };
  for (const auto &entry : entries)
    merge_value_table(entry.type, nullptr, entry.serialize, entry.deserialize);
}

}  // namespace pmf::detail
