// The value grammar of caps strings: "(type)" prefixes, ranges, lists, arrays, quoted
// strings and bare words, with the type inferred when none is written.

#include <pmf/pmfvalue.h>

#include <pmf/pmfvalue_private.h>

#include <string>

namespace pmf::detail {

namespace {

// Nesting bound for lists inside lists, so hostile strings cannot exhaust the stack.
constexpr int kMaxDepth = 32;

bool parse_value_at_depth(const gchar **pos, GType type, GValue *dest, int depth);

// The word or quoted string at |pos|, as written (quotes kept).
bool read_token(const gchar **pos, std::string *token) {
  const gchar *start = *pos;
  const gchar *end = start;
  if (*start == '"') {
    end = find_quoted_end(start);
    if (!end)
      return false;
  } else {
    while (is_word_char(*end))
      ++end;
    if (end == start)
      return false;
  }
  token->assign(start, end);
  *pos = end;
  return true;
}

// A bare value whose type is not written: the first of int, double, fraction, boolean and
// string that accepts it. Quoted text is always a string.
bool infer_scalar(const std::string &token, GValue *dest) {
  static const GType kCandidates[] = {G_TYPE_INT, G_TYPE_DOUBLE, G_TYPE_INVALID, G_TYPE_BOOLEAN,
                                      G_TYPE_STRING};
  if (token[0] == '"') {
    g_value_init(dest, G_TYPE_STRING);
  } else {
    for (GType candidate : kCandidates) {
      if (candidate == G_TYPE_INVALID)
        candidate = PMF_TYPE_FRACTION;
      g_value_init(dest, candidate);
      if (pmf_value_deserialize(dest, token.c_str()))
        return true;
      g_value_unset(dest);
    }
    return false;
  }
  if (pmf_value_deserialize(dest, token.c_str()))
    return true;
  g_value_unset(dest);
  return false;
}

bool parse_scalar(const gchar **pos, GType type, GValue *dest) {
  std::string token;
  if (!read_token(pos, &token))
    return false;
  if (type == G_TYPE_INVALID)
    return infer_scalar(token, dest);
  g_value_init(dest, type);
  if (pmf_value_deserialize(dest, token.c_str()))
    return true;
  g_value_unset(dest);
  return false;
}

bool make_range(const GValue *start, const GValue *end, GValue *dest) {
  const GType item = G_VALUE_TYPE(start);
  const GType range = range_type_over(item);
  if (range == G_TYPE_INVALID || G_VALUE_TYPE(end) != item ||
      pmf_value_compare(start, end) != PMF_VALUE_LESS_THAN)
    return false;
  g_value_init(dest, range);
  if (range == PMF_TYPE_INT_RANGE)
    pmf_value_set_int_range(dest, g_value_get_int(start), g_value_get_int(end));
  else if (range == PMF_TYPE_INT64_RANGE)
    pmf_value_set_int64_range(dest, g_value_get_int64(start), g_value_get_int64(end));
  else if (range == PMF_TYPE_DOUBLE_RANGE)
    pmf_value_set_double_range(dest, g_value_get_double(start), g_value_get_double(end));
  else
    pmf_value_set_fraction_range(dest, start, end);
  return true;
}

bool parse_range(const gchar **pos, GType type, GValue *dest, int depth) {
  GValue start = G_VALUE_INIT, end = G_VALUE_INIT;
  const gchar *p = *pos + 1;  // past '['
  bool ok = parse_value_at_depth(&p, type, &start, depth);
  if (ok) {
    p = skip_spaces(p);
    ok = *p == ',';
  }
  if (ok) {
    ++p;
    ok = parse_value_at_depth(&p, type, &end, depth);
  }
  if (ok) {
    p = skip_spaces(p);
    ok = *p == ']' && make_range(&start, &end, dest);
  }
  if (G_IS_VALUE(&start))
    g_value_unset(&start);
  if (G_IS_VALUE(&end))
    g_value_unset(&end);
  if (ok)
    *pos = p + 1;
  return ok;
}

// "{ a, b }" or "< a, b >": |close| ends the items.
bool parse_items(const gchar **pos, GType type, GType container, gchar close, GValue *dest,
                 int depth) {
  g_value_init(dest, container);
  const gchar *p = skip_spaces(*pos + 1);
  bool first = true;
  while (*p != close) {
    if (!first) {
      if (*p != ',')
        break;
      p = skip_spaces(p + 1);
    }
    GValue item = G_VALUE_INIT;
    if (!parse_value_at_depth(&p, type, &item, depth))
      break;
    GArray *items = value_items(dest);
    g_array_append_val(items, item);  // takes over the item
    p = skip_spaces(p);
    first = false;
  }
  if (*p != close) {
    g_value_unset(dest);
    return false;
  }
  *pos = p + 1;
  return true;
}

// "(name)" at *pos: the type it names, G_TYPE_INVALID when unknown or malformed.
GType parse_type_prefix(const gchar **pos) {
  const gchar *p = skip_spaces(*pos + 1);
  const gchar *start = p;
  while (g_ascii_isalnum(*p) || *p == '_' || *p == '-')
    ++p;
  const std::string name(start, p);
  p = skip_spaces(p);
  if (name.empty() || *p != ')')
    return G_TYPE_INVALID;
  *pos = p + 1;
  return type_from_abbreviation(name.c_str());
}

// A "(type)" that names a range type means its item type; one that names a list or an
// array says nothing about the items.
GType item_type_of(GType type) {
  if (type == PMF_TYPE_LIST || type == PMF_TYPE_ARRAY)
    return G_TYPE_INVALID;
  const GType item = range_item_type(type);
  return item ? item : type;
}

bool parse_value_at_depth(const gchar **pos, GType type, GValue *dest, int depth) {
  if (depth > kMaxDepth)
    return false;
  const gchar *p = skip_spaces(*pos);
  if (*p == '(') {
    type = parse_type_prefix(&p);
    if (type == G_TYPE_INVALID)
      return false;
    p = skip_spaces(p);
  }
  bool ok;
  if (type == value_array_type() && *p == '<') {
    // A GValueArray is written as an array whose items carry their own types.
    GValue items = G_VALUE_INIT;
    ok = parse_items(&p, G_TYPE_INVALID, PMF_TYPE_ARRAY, '>', &items, depth + 1);
    if (ok) {
      value_array_from_items(&items, dest);
      g_value_unset(&items);
      *pos = p;
    }
    return ok;
  }
  type = item_type_of(type);
  if (*p == '[')
    ok = parse_range(&p, type, dest, depth + 1);
  else if (*p == '{')
    ok = parse_items(&p, type, PMF_TYPE_LIST, '}', dest, depth + 1);
  else if (*p == '<')
    ok = parse_items(&p, type, PMF_TYPE_ARRAY, '>', dest, depth + 1);
  else
    ok = parse_scalar(&p, type, dest);
  if (ok)
    *pos = p;
  return ok;
}

}  // namespace

bool parse_value(const gchar **pos, GType type, GValue *dest) {
  return parse_value_at_depth(pos, type, dest, 0);
}

}  // namespace pmf::detail
