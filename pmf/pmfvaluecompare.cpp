// Comparison of the built-in value types: ordered for numbers, fractions, strings and dates;
// equal-or-unordered for everything that has no order.

#include <pmf/pmfvalue.h>

#include <pmf/pmffraction.h>
#include <pmf/pmfvalue_private.h>

#include <cstring>

namespace {

// Compares two values of the same built-in type and answers less, greater, equal or unordered.
// register_builtin_compares enters the functions in the value table by type. Containers compare
// their items through pmf_value_compare, so nested lists and arrays are handled by recursion.
// Unset strings, dates and structures equal each other and are unordered against set ones.
template <typename T>
gint order(T a, T b) {
  if (a < b)
    return PMF_VALUE_LESS_THAN;
  if (b < a)
    return PMF_VALUE_GREATER_THAN;
  // Reached when neither is below the other. NaN would end up here too, so the floating-point
  // functions sort it out before calling.
  return PMF_VALUE_EQUAL;
}

// For types without an order: a difference gives no hint which value comes first, so callers can
// test the result only for equality.
gint equal_or_unordered(bool equal) {
  return equal ? PMF_VALUE_EQUAL : PMF_VALUE_UNORDERED;
}

gint compare_int(const GValue *a, const GValue *b) {
  return order(g_value_get_int(a), g_value_get_int(b));
}
gint compare_uint(const GValue *a, const GValue *b) {
  return order(g_value_get_uint(a), g_value_get_uint(b));
}
gint compare_int64(const GValue *a, const GValue *b) {
  return order(g_value_get_int64(a), g_value_get_int64(b));
}
gint compare_uint64(const GValue *a, const GValue *b) {
  return order(g_value_get_uint64(a), g_value_get_uint64(b));
}
gint compare_double(const GValue *a, const GValue *b) {
  const gdouble x = g_value_get_double(a), y = g_value_get_double(b);
  if (x == y)
    return PMF_VALUE_EQUAL;
  // A NaN is unordered even against itself, so a value holding one does not equal its own copy.
  return (x < y || x > y) ? order(x, y) : PMF_VALUE_UNORDERED;  // NaN has no order
}
gint compare_float(const GValue *a, const GValue *b) {
  const gfloat x = g_value_get_float(a), y = g_value_get_float(b);
  if (x == y)
    return PMF_VALUE_EQUAL;
  return (x < y || x > y) ? order(x, y) : PMF_VALUE_UNORDERED;
}
gint compare_boolean(const GValue *a, const GValue *b) {
  // gboolean is an int, so the negations reduce both sides to 0 or 1 first; 1 and 2 both count as
  // true and are equal.
  return equal_or_unordered(!g_value_get_boolean(a) == !g_value_get_boolean(b));
}
gint compare_enum(const GValue *a, const GValue *b) {
  return order(g_value_get_enum(a), g_value_get_enum(b));
}
gint compare_flags(const GValue *a, const GValue *b) {
  // The masks must match exactly: 3 against 1 is unordered although it contains that bit.
  return equal_or_unordered(g_value_get_flags(a) == g_value_get_flags(b));
}
gint compare_string(const GValue *a, const GValue *b) {
  const gchar *x = g_value_get_string(a), *y = g_value_get_string(b);
  // An unset string is not the same as an empty one; the two are unordered.
  if (!x || !y)
    return equal_or_unordered(x == y);
  // Only the sign of the strcmp result has a meaning. The order is by bytes, not by locale, so "Z"
  // comes before "a".
  const int result = std::strcmp(x, y);
  return result < 0 ? PMF_VALUE_LESS_THAN : (result > 0 ? PMF_VALUE_GREATER_THAN : PMF_VALUE_EQUAL);
}
// Objects and plain pointers are the same value only when they are the same instance.
gint compare_pointer(const GValue *a, const GValue *b) {
  // Reading the slot directly lets one function serve both objects and pointers. Two NULLs are
  // equal.
  return equal_or_unordered(a->data[0].v_pointer == b->data[0].v_pointer);
}

gint compare_fourcc(const GValue *a, const GValue *b) {
  return equal_or_unordered(pmf_value_get_fourcc(a) == pmf_value_get_fourcc(b));
}
// Overlap does not count: [ 1, 5 ] against [ 2, 9 ] is unordered, just like two ranges far apart.
gint compare_int_range(const GValue *a, const GValue *b) {
  return equal_or_unordered(pmf_value_get_int_range_min(a) == pmf_value_get_int_range_min(b) &&
                            pmf_value_get_int_range_max(a) == pmf_value_get_int_range_max(b));
}
gint compare_int64_range(const GValue *a, const GValue *b) {
  return equal_or_unordered(pmf_value_get_int64_range_min(a) == pmf_value_get_int64_range_min(b) &&
                            pmf_value_get_int64_range_max(a) == pmf_value_get_int64_range_max(b));
}
gint compare_double_range(const GValue *a, const GValue *b) {
  return equal_or_unordered(pmf_value_get_double_range_min(a) ==
                                pmf_value_get_double_range_min(b) &&
                            pmf_value_get_double_range_max(a) == pmf_value_get_double_range_max(b));
}
gint compare_fraction(const GValue *a, const GValue *b) {
  return pmf_util_fraction_compare(
      pmf_value_get_fraction_numerator(a), pmf_value_get_fraction_denominator(a),
      pmf_value_get_fraction_numerator(b), pmf_value_get_fraction_denominator(b));
}
gint compare_fraction_range(const GValue *a, const GValue *b) {
  return equal_or_unordered(
      compare_fraction(pmf_value_get_fraction_range_min(a), pmf_value_get_fraction_range_min(b)) ==
          PMF_VALUE_EQUAL &&
      compare_fraction(pmf_value_get_fraction_range_max(a), pmf_value_get_fraction_range_max(b)) ==
          PMF_VALUE_EQUAL);
}

// A linear search, so comparing two lists takes time in proportion to the product of their
// lengths.
bool items_contain(GArray *items, const GValue *wanted) {
  for (guint i = 0; i < items->len; ++i) {
    if (pmf_value_compare(&g_array_index(items, GValue, i), wanted) == PMF_VALUE_EQUAL)
      return true;
  }
  return false;
}

// Lists are sets of alternatives: equal when each holds every item of the other.
gint compare_list(const GValue *a, const GValue *b) {
  // Lengths are not compared, since duplicates and order do not matter: { 1, 1, 2 } equals { 2, 1
  // }. Two empty lists are equal.
  GArray *x = pmf::detail::value_items(a), *y = pmf::detail::value_items(b);
  for (guint i = 0; i < x->len; ++i) {
    if (!items_contain(y, &g_array_index(x, GValue, i)))
      return PMF_VALUE_UNORDERED;
  }
  // The first pass shows only that b holds all of a. With { 1, 2 } against { 1, 2, 3 } it
  // succeeds, and this one fails at 3.
  for (guint i = 0; i < y->len; ++i) {
    if (!items_contain(x, &g_array_index(y, GValue, i)))
      return PMF_VALUE_UNORDERED;
  }
  return PMF_VALUE_EQUAL;
}

// Arrays (and GValueArrays) are equal item by item.
gint compare_array(const GValue *a, const GValue *b) {
  // items_view gives both container types the same shape, so one function serves them. Order
  // counts here: < 1, 2 > and < 2, 1 > are unordered.
  const pmf::detail::ItemsView x = pmf::detail::items_view(a), y = pmf::detail::items_view(b);
  if (x.size != y.size)
    return PMF_VALUE_UNORDERED;
  for (guint i = 0; i < x.size; ++i) {
    if (pmf_value_compare(&x.values[i], &y.values[i]) != PMF_VALUE_EQUAL)
      return PMF_VALUE_UNORDERED;
  }
  return PMF_VALUE_EQUAL;
}

gint compare_date(const GValue *a, const GValue *b) {
  const GDate *x = pmf_value_get_date(a), *y = pmf_value_get_date(b);
  if (!x || !y)
    return equal_or_unordered(x == y);
  // g_date_compare returns a negative, zero or positive number; ordering it against 0 maps that to
  // the framework's constants.
  return order(g_date_compare(x, y), 0);
}

gint compare_date_time(const GValue *a, const GValue *b) {
  auto *x = static_cast<GDateTime *>(g_value_get_boxed(a));
  auto *y = static_cast<GDateTime *>(g_value_get_boxed(b));
  if (!x || !y)
    return equal_or_unordered(x == y);
  // The instants are compared, so 12:00 UTC equals 14:00 at +02:00.
  return order(g_date_time_compare(x, y), 0);
}

gint compare_structure(const GValue *a, const GValue *b) {
  const PmfStructure *x = pmf_value_get_structure(a), *y = pmf_value_get_structure(b);
  if (!x || !y)
    return equal_or_unordered(x == y);
  return equal_or_unordered(pmf_structure_is_equal(x, y));
}

}  // namespace

namespace pmf::detail {

// The entries for G_TYPE_ENUM, G_TYPE_FLAGS and G_TYPE_OBJECT also serve types derived from them,
// because find_value_table falls back to the nearest registered ancestor.
void register_builtin_compares() {
  const struct {
    GType type;
    PmfValueCompareFunc compare;
  } entries[] = {
      {G_TYPE_INT, compare_int},
      {G_TYPE_UINT, compare_uint},
      {G_TYPE_INT64, compare_int64},
      {G_TYPE_UINT64, compare_uint64},
      {G_TYPE_DOUBLE, compare_double},
      {G_TYPE_FLOAT, compare_float},
      {G_TYPE_BOOLEAN, compare_boolean},
      {G_TYPE_ENUM, compare_enum},
      {G_TYPE_FLAGS, compare_flags},
      {G_TYPE_STRING, compare_string},
      {G_TYPE_OBJECT, compare_pointer},
      {G_TYPE_POINTER, compare_pointer},
      {PMF_TYPE_FOURCC, compare_fourcc},
      {PMF_TYPE_INT_RANGE, compare_int_range},
      {PMF_TYPE_INT64_RANGE, compare_int64_range},
      {PMF_TYPE_DOUBLE_RANGE, compare_double_range},
      {PMF_TYPE_FRACTION, compare_fraction},
      {PMF_TYPE_FRACTION_RANGE, compare_fraction_range},
      {PMF_TYPE_LIST, compare_list},
      {PMF_TYPE_ARRAY, compare_array},
      {pmf::detail::value_array_type(), compare_array},
      {PMF_TYPE_DATE, compare_date},
      {PMF_TYPE_DATE_TIME, compare_date_time},
      {PMF_TYPE_STRUCTURE, compare_structure},
  };
  // The NULL arguments leave the text slots of an entry as they are, so serializers merged earlier
  // are kept.
  for (const auto &entry : entries)
    merge_value_table(entry.type, entry.compare, nullptr, nullptr);
}

}  // namespace pmf::detail
