// Value internals shared by the core: the type registry, the caps-string grammar and the
// text helpers that structures and caps reuse.
#pragma once

#include <pmf/pmfvalue.h>

#include <optional>
#include <string>

namespace pmf::detail {

// Registers the value types and their table entries. Runs from the framework's start-up;
// harmless to call again.
void init_values();

// The registered entry for |type|, or for its nearest registered ancestor.
std::optional<PmfValueTable> find_value_table(GType type);

// The GArray of GValues behind a list or an array.
GArray *value_items(const GValue *value);

// The items of a list, an array or a GValueArray as one sequence; empty for other values.
struct ItemsView {
  const GValue *values;
  guint size;
};
ItemsView items_view(const GValue *value);
// The GValueArray type (its GLib macro is marked deprecated).
GType value_array_type();
// Fills the uninitialised |dest| with a GValueArray of copies of the items of |array|.
void value_array_from_items(const GValue *array, GValue *dest);
// The item type of a range type (G_TYPE_INT for PMF_TYPE_INT_RANGE, ...) and the range type
// over an item type; G_TYPE_INVALID for other types.
GType range_item_type(GType range);
GType range_type_over(GType item);

// The two ends behind an int64 range and a fraction range.
gint64 *int64_range_ends(const GValue *value);
GValue *fraction_range_ends(const GValue *value);
// Appends a copy of |item| to a list's or array's items.
void append_value_copy(GArray *items, const GValue *item);
// Stores num/den reduced in a fraction value; false (value untouched) when it cannot.
bool set_fraction_checked(GValue *value, gint numerator, gint denominator);

// Parses one value of the caps-string grammar at *pos (leading white space skipped):
// an optional "(type)", then a range "[ a, b ]", a list "{ a, b }", an array "< a, b >", a
// quoted string or a bare word. |type| is the type to use when no "(type)" is written, or
// G_TYPE_INVALID to infer it from the text (int, double, fraction, boolean, string). On
// success |dest| (uninitialised) holds the value and *pos points after it.
bool parse_value(const gchar **pos, GType type, GValue *dest);

// The value with its type written in front, as fields appear in structure strings:
// "(int)5", "(fraction)[ 0/1, 30/1 ]", "(fourcc){ I420, YV12 }".
std::string serialize_typed(const GValue *value);

// The short name of |type| in caps strings ("int", "fraction", ...), else its GType name.
const gchar *type_to_abbreviation(GType type);
// The type a "(name)" in a caps string stands for; G_TYPE_INVALID when unknown.
GType type_from_abbreviation(const gchar *name);

// Characters that may appear unquoted in a caps string word.
inline bool is_word_char(gchar c) {
  return g_ascii_isalnum(c) || c == '_' || c == '-' || c == '+' || c == '/' || c == ':' || c == '.';
}
inline const gchar *skip_spaces(const gchar *pos) {
  while (g_ascii_isspace(*pos))
    ++pos;
  return pos;
}

// |text| as it must appear in a caps string: unchanged when it is a plain word, else in
// double quotes with '"', '\\' and control characters escaped.
std::string quote_if_needed(const gchar *text);
// The end of the quoted string that starts at |start| (just past the closing quote), or
// nullptr when it is not terminated.
const gchar *find_quoted_end(const gchar *start);
// The text of the quoted string [start, end) without quotes and escapes.
std::string unquote(const gchar *start, const gchar *end);

}  // namespace pmf::detail

namespace pmf::detail {

// Fills the slots of |type|'s entry that are given (non-NULL), keeping the others; used by
// the core's own value types at start-up.
void merge_value_table(GType type, PmfValueCompareFunc compare, PmfValueSerializeFunc serialize,
                       PmfValueDeserializeFunc deserialize);
// The built-in entries, one function per concern.
void register_builtin_compares();
void register_builtin_text();

}  // namespace pmf::detail
