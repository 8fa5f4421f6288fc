// The words of caps strings: which characters stand unquoted, quoting and unquoting, and the
// short type names written in "(type)".

#include <pmf/pmfvalue.h>

#include <pmf/pmfvalue_private.h>

#include <cstring>

namespace pmf::detail {

std::string quote_if_needed(const gchar *text) {
  // An empty text is quoted as "", since otherwise nothing would be written for it.
  bool plain = *text != '\0';
  for (const gchar *p = text; *p && plain; ++p)
    plain = is_word_char(*p);
  if (plain)
    return text;
  std::string out = "\"";
  for (const gchar *p = text; *p; ++p) {
    // Where gchar is signed, bytes from 0x80 up would be negative and count as control characters.
    // As unsigned they pass unescaped, which keeps UTF-8 text readable.
    const auto c = static_cast<guchar>(*p);
    if (c < 0x20 || c == 0x7f) {
      // Room for a backslash, three digits and the final null; a newline becomes \012.
      gchar octal[5];
      g_snprintf(octal, sizeof octal, "\\%03o", c);
      out += octal;
    } else {
      if (c == '"' || c == '\\')
        out += '\\';
      out += static_cast<gchar>(c);
    }
  }
  out += '"';
  return out;
}

// Returns the position just past the closing quote, or null when the text does not open with a
// quote or never closes it.
const gchar *find_quoted_end(const gchar *start) {
  if (*start != '"')
    return nullptr;
  for (const gchar *p = start + 1; *p; ++p) {
    if (*p == '\\') {
      if (!p[1])
        return nullptr;
      // Skips the escaped character, so \" does not end the word.
      ++p;
    } else if (*p == '"') {
      return p + 1;
    }
  }
  return nullptr;
}

// Expects the opening quote at start and end as find_quoted_end returns it; the loop leaves out
// both quotes.
std::string unquote(const gchar *start, const gchar *end) {
  std::string out;
  for (const gchar *p = start + 1; p < end - 1; ++p) {
    if (*p != '\\') {
      out += *p;
      continue;
    }
    ++p;
    // A first digit of at most 3 keeps the value within one byte, \377 being 255. \012 gives 0 + 8
    // + 2 = 10, a newline.
    if (p[0] >= '0' && p[0] <= '3' && p[1] >= '0' && p[1] <= '7' && p[2] >= '0' && p[2] <= '7') {
      out += static_cast<gchar>(((p[0] - '0') << 6) | ((p[1] - '0') << 3) | (p[2] - '0'));
      p += 2;
    } else {
      out += *p;
    }
  }
  return out;
}

namespace {

struct TypeName {
  const gchar *name;
  const gchar *alias;
  // A function, because some types get their number only at run time.
  GType (*type)();
};

GType int_type() {
  return G_TYPE_INT;
}
GType uint_type() {
  return G_TYPE_UINT;
}
GType int64_type() {
  return G_TYPE_INT64;
}
GType uint64_type() {
  return G_TYPE_UINT64;
}
GType float_type() {
  return G_TYPE_FLOAT;
}
GType double_type() {
  return G_TYPE_DOUBLE;
}
GType boolean_type() {
  return G_TYPE_BOOLEAN;
}
GType string_type() {
  return G_TYPE_STRING;
}
// Types owned by other parts of the core, known here by their registered names.
GType buffer_type() {
  // Gives 0 while no type of that name is registered.
  return g_type_from_name("PmfBuffer");
}
GType caps_type() {
  return g_type_from_name("PmfCaps");
}

const TypeName kTypeNames[] = {
    {"int", "i", int_type},
    {"uint", "u", uint_type},
    {"int64", nullptr, int64_type},
    {"uint64", nullptr, uint64_type},
    {"float", "f", float_type},
    {"double", "d", double_type},
    {"boolean", "bool", boolean_type},
    {"string", "str", string_type},
    {"fourcc", "4", pmf_fourcc_get_type},
    {"fraction", nullptr, pmf_fraction_get_type},
    {"date", nullptr, pmf_date_get_type},
    {"datetime", nullptr, pmf_date_time_get_type},
    {"structure", nullptr, pmf_structure_get_type},
    {"buffer", nullptr, buffer_type},
    {"caps", nullptr, caps_type},
};

}  // namespace

const gchar *type_to_abbreviation(GType type) {
  for (const TypeName &entry : kTypeNames) {
    if (entry.type() == type)
      return entry.name;
  }
  // Types outside the table go by their full registered name.
  return g_type_name(type);
}

GType type_from_abbreviation(const gchar *name) {
  for (const TypeName &entry : kTypeNames) {
    if (std::strcmp(entry.name, name) == 0 || (entry.alias && std::strcmp(entry.alias, name) == 0))
      return entry.type();
  }
  // Second short forms, as an entry holds only one alias.
  if (std::strcmp(name, "b") == 0)
    return G_TYPE_BOOLEAN;
  if (std::strcmp(name, "s") == 0)
    return G_TYPE_STRING;
  return g_type_from_name(name);
}

}  // namespace pmf::detail
