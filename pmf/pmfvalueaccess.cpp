// Setters and getters of the framework's value types, fraction arithmetic on values, and the
// list and array operations.

#include <pmf/pmfvalue.h>

#include <pmf/pmffraction.h>
#include <pmf/pmffraction_private.h>
#include <pmf/pmfvalue_private.h>

// Reads and writes the contents of the framework's value types. Setters and getters first check
// the type held; a failed check logs a critical, and the call then stores nothing or returns a
// fallback. Fourccs, fractions, and int and double ranges sit directly in the data slots of the
// GValue, while int64 ranges, fraction ranges and container items are reached through helpers in
// pmf::detail. Fraction results pass through set_fraction_checked, so they are stored reduced.
// Containers store copies of what they are given, and their item getters return pointers into the
// container.
void pmf_value_set_fourcc(GValue *value, guint32 fourcc) {
  g_return_if_fail(PMF_VALUE_HOLDS_FOURCC(value));
  // The code is kept bit for bit in a signed slot: one with its top bit set is negative here, and
  // the getter's cast restores it.
  value->data[0].v_int = static_cast<gint>(fourcc);
}

guint32 pmf_value_get_fourcc(const GValue *value) {
  g_return_val_if_fail(PMF_VALUE_HOLDS_FOURCC(value), 0);
  return static_cast<guint32>(value->data[0].v_int);
}

void pmf_value_set_int_range(GValue *value, gint start, gint end) {
  g_return_if_fail(PMF_VALUE_HOLDS_INT_RANGE(value));
  // The ends must be distinct and in order. A range from 5 to 5 is refused and the value keeps its
  // old ends; add_span in the set operations stores a plain item in that case.
  g_return_if_fail(start < end);
  value->data[0].v_int = start;
  value->data[1].v_int = end;
}

// A value of another type gives 0, which is also a possible bound, so the result alone does not
// reveal the mistake.
gint pmf_value_get_int_range_min(const GValue *value) {
  g_return_val_if_fail(PMF_VALUE_HOLDS_INT_RANGE(value), 0);
  return value->data[0].v_int;
}

gint pmf_value_get_int_range_max(const GValue *value) {
  g_return_val_if_fail(PMF_VALUE_HOLDS_INT_RANGE(value), 0);
  return value->data[1].v_int;
}

void pmf_value_set_int64_range(GValue *value, gint64 start, gint64 end) {
  g_return_if_fail(PMF_VALUE_HOLDS_INT64_RANGE(value));
  g_return_if_fail(start < end);
  // The lower end is at index 0 and the upper at index 1; the getters below rely on this order.
  pmf::detail::int64_range_ends(value)[0] = start;
  pmf::detail::int64_range_ends(value)[1] = end;
}

gint64 pmf_value_get_int64_range_min(const GValue *value) {
  g_return_val_if_fail(PMF_VALUE_HOLDS_INT64_RANGE(value), 0);
  return pmf::detail::int64_range_ends(value)[0];
}

gint64 pmf_value_get_int64_range_max(const GValue *value) {
  g_return_val_if_fail(PMF_VALUE_HOLDS_INT64_RANGE(value), 0);
  return pmf::detail::int64_range_ends(value)[1];
}

void pmf_value_set_double_range(GValue *value, gdouble start, gdouble end) {
  g_return_if_fail(PMF_VALUE_HOLDS_DOUBLE_RANGE(value));
  // This is false when either end is NaN, so NaN is refused together with equal or reversed ends.
  // Infinite ends pass.
  g_return_if_fail(start < end);
  value->data[0].v_double = start;
  value->data[1].v_double = end;
}

gdouble pmf_value_get_double_range_min(const GValue *value) {
  g_return_val_if_fail(PMF_VALUE_HOLDS_DOUBLE_RANGE(value), 0);
  return value->data[0].v_double;
}

gdouble pmf_value_get_double_range_max(const GValue *value) {
  g_return_val_if_fail(PMF_VALUE_HOLDS_DOUBLE_RANGE(value), 0);
  return value->data[1].v_double;
}

void pmf_value_set_fraction(GValue *value, gint numerator, gint denominator) {
  g_return_if_fail(PMF_VALUE_HOLDS_FRACTION(value));
  g_return_if_fail(denominator != 0);
  // The store is kept out of the check macro: GLib compiles g_return_if_fail away under
  // G_DISABLE_CHECKS, and a call inside it would vanish too. A pair that cannot be stored leaves
  // the value untouched.
  const bool stored = pmf::detail::set_fraction_checked(value, numerator, denominator);
  g_return_if_fail(stored);
}

gint pmf_value_get_fraction_numerator(const GValue *value) {
  g_return_val_if_fail(PMF_VALUE_HOLDS_FRACTION(value), 0);
  return value->data[0].v_int;
}

gint pmf_value_get_fraction_denominator(const GValue *value) {
  // The fallback is 1 rather than 0, so a caller that divides by the result does not divide by
  // zero.
  g_return_val_if_fail(PMF_VALUE_HOLDS_FRACTION(value), 1);
  return value->data[1].v_int;
}

// The result is worked out in locals before product is written, so product may be the same value
// as a factor. On failure it keeps its old contents.
gboolean pmf_value_fraction_multiply(GValue *product, const GValue *factor1,
                                     const GValue *factor2) {
  g_return_val_if_fail(PMF_VALUE_HOLDS_FRACTION(product), FALSE);
  g_return_val_if_fail(PMF_VALUE_HOLDS_FRACTION(factor1), FALSE);
  g_return_val_if_fail(PMF_VALUE_HOLDS_FRACTION(factor2), FALSE);
  gint n, d;
  if (!pmf_util_fraction_multiply(factor1->data[0].v_int, factor1->data[1].v_int,
                                  factor2->data[0].v_int, factor2->data[1].v_int, &n, &d))
    return FALSE;
  return pmf::detail::set_fraction_checked(product, n, d);
}

gboolean pmf_value_fraction_subtract(GValue *dest, const GValue *minuend,
                                     const GValue *subtrahend) {
  g_return_val_if_fail(PMF_VALUE_HOLDS_FRACTION(dest), FALSE);
  g_return_val_if_fail(PMF_VALUE_HOLDS_FRACTION(minuend), FALSE);
  g_return_val_if_fail(PMF_VALUE_HOLDS_FRACTION(subtrahend), FALSE);
  gint n, d;
  // The negation of G_MININT does not fit; the sum is computed exactly instead.
  const __int128 num = static_cast<__int128>(minuend->data[0].v_int) * subtrahend->data[1].v_int -
                       static_cast<__int128>(subtrahend->data[0].v_int) * minuend->data[1].v_int;
  // Two gints multiply to at most 2^62 in magnitude, so the difference above is bounded by 2^63,
  // one more than gint64 can hold. For 1/2 - 1/3 the numerator is 1*3 - 1*2 = 1 and the
  // denominator 2*3 = 6, giving 1/6.
  const __int128 den = static_cast<__int128>(minuend->data[1].v_int) * subtrahend->data[1].v_int;
  if (!pmf::detail::reduce_fraction(num, den, &n, &d))
    return FALSE;
  return pmf::detail::set_fraction_checked(dest, n, d);
}

void pmf_value_set_fraction_range(GValue *value, const GValue *start, const GValue *end) {
  g_return_if_fail(PMF_VALUE_HOLDS_FRACTION_RANGE(value));
  g_return_if_fail(PMF_VALUE_HOLDS_FRACTION(start));
  g_return_if_fail(PMF_VALUE_HOLDS_FRACTION(end));
  // Equal ends fail here as well as reversed ones, as in the other range setters.
  g_return_if_fail(pmf_value_compare(start, end) == PMF_VALUE_LESS_THAN);
  // g_value_copy needs an initialised destination, so both ends behind the range must already be
  // fraction values.
  g_value_copy(start, &pmf::detail::fraction_range_ends(value)[0]);
  g_value_copy(end, &pmf::detail::fraction_range_ends(value)[1]);
}

// Builds both ends as temporary fractions, so 2/4 to 30/1 is stored as 1/2 to 30/1. The order of
// the ends is checked by pmf_value_set_fraction_range, which copies them; the temporaries are
// unset whether or not it accepts them.
void pmf_value_set_fraction_range_full(GValue *value, gint numerator_start, gint denominator_start,
                                       gint numerator_end, gint denominator_end) {
  g_return_if_fail(PMF_VALUE_HOLDS_FRACTION_RANGE(value));
  g_return_if_fail(denominator_start != 0);
  g_return_if_fail(denominator_end != 0);
  GValue start = G_VALUE_INIT, end = G_VALUE_INIT;
  g_value_init(&start, PMF_TYPE_FRACTION);
  g_value_init(&end, PMF_TYPE_FRACTION);
  pmf_value_set_fraction(&start, numerator_start, denominator_start);
  pmf_value_set_fraction(&end, numerator_end, denominator_end);
  pmf_value_set_fraction_range(value, &start, &end);
  g_value_unset(&start);
  g_value_unset(&end);
}

// The result points at the end stored inside the range, not at a copy. The caller must not unset
// it, and setting the range again changes what it shows.
const GValue *pmf_value_get_fraction_range_min(const GValue *value) {
  g_return_val_if_fail(PMF_VALUE_HOLDS_FRACTION_RANGE(value), nullptr);
  return &pmf::detail::fraction_range_ends(value)[0];
}

const GValue *pmf_value_get_fraction_range_max(const GValue *value) {
  g_return_val_if_fail(PMF_VALUE_HOLDS_FRACTION_RANGE(value), nullptr);
  return &pmf::detail::fraction_range_ends(value)[1];
}

// --- lists and arrays ---------------------------------------------------------------------------

namespace {

// The array takes over the bits of the copy, and with them its contents, so the copy must not be
// unset here. It is made before the array grows, so the item may itself be an element of this
// container.
void items_insert(GValue *value, const GValue *item, bool at_end) {
  GValue copy = G_VALUE_INIT;
  pmf_value_init_and_copy(&copy, item);
  if (at_end)
    g_array_append_val(pmf::detail::value_items(value), copy);
  else
    g_array_prepend_val(pmf::detail::value_items(value), copy);
}

}  // namespace

void pmf_value_list_append_value(GValue *value, const GValue *append_value) {
  g_return_if_fail(PMF_VALUE_HOLDS_LIST(value));
  g_return_if_fail(G_IS_VALUE(append_value));
  items_insert(value, append_value, true);
}

void pmf_value_list_prepend_value(GValue *value, const GValue *prepend_value) {
  g_return_if_fail(PMF_VALUE_HOLDS_LIST(value));
  g_return_if_fail(G_IS_VALUE(prepend_value));
  items_insert(value, prepend_value, false);
}

void pmf_value_list_concat(GValue *dest, const GValue *value1, const GValue *value2) {
  g_return_if_fail(dest != nullptr);
  // Type 0 marks an uninitialised GValue. As the operands must be initialised, dest cannot be one
  // of them.
  g_return_if_fail(G_VALUE_TYPE(dest) == 0);
  g_return_if_fail(G_IS_VALUE(value1));
  g_return_if_fail(G_IS_VALUE(value2));
  g_value_init(dest, PMF_TYPE_LIST);
  for (const GValue *part : {value1, value2}) {
    // Only the outer level is opened, and duplicates stay: { 1, 2 } with { 2 } gives { 1, 2, 2 }.
    if (PMF_VALUE_HOLDS_LIST(part)) {
      for (guint i = 0; i < pmf::detail::value_items(part)->len; ++i)
        pmf::detail::append_value_copy(pmf::detail::value_items(dest),
                                       &g_array_index(pmf::detail::value_items(part), GValue, i));
    } else {
      // Anything but a list goes in as one item, so an array is added whole rather than item by
      // item.
      pmf::detail::append_value_copy(pmf::detail::value_items(dest), part);
    }
  }
}

guint pmf_value_list_get_size(const GValue *value) {
  g_return_val_if_fail(PMF_VALUE_HOLDS_LIST(value), 0);
  return pmf::detail::value_items(value)->len;
}

// The list keeps ownership of the item. Appending or prepending can move the storage, so a pointer
// fetched earlier must not be used afterwards.
const GValue *pmf_value_list_get_value(const GValue *value, guint index) {
  g_return_val_if_fail(PMF_VALUE_HOLDS_LIST(value), nullptr);
  g_return_val_if_fail(index < pmf::detail::value_items(value)->len, nullptr);
  return &g_array_index(pmf::detail::value_items(value), GValue, index);
}

void pmf_value_array_append_value(GValue *value, const GValue *append_value) {
  g_return_if_fail(PMF_VALUE_HOLDS_ARRAY(value));
  g_return_if_fail(G_IS_VALUE(append_value));
  items_insert(value, append_value, true);
}

// Position matters in an array: prepending shifts every item and so affects equality, whereas
// compare_list ignores order.
void pmf_value_array_prepend_value(GValue *value, const GValue *prepend_value) {
  g_return_if_fail(PMF_VALUE_HOLDS_ARRAY(value));
  g_return_if_fail(G_IS_VALUE(prepend_value));
  items_insert(value, prepend_value, false);
}

guint pmf_value_array_get_size(const GValue *value) {
  g_return_val_if_fail(PMF_VALUE_HOLDS_ARRAY(value), 0);
  return pmf::detail::value_items(value)->len;
}

const GValue *pmf_value_array_get_value(const GValue *value, guint index) {
  g_return_val_if_fail(PMF_VALUE_HOLDS_ARRAY(value), nullptr);
  g_return_val_if_fail(index < pmf::detail::value_items(value)->len, nullptr);
  return &g_array_index(pmf::detail::value_items(value), GValue, index);
}

// --- dates and structures ------------------------------------------------------------------------

void pmf_value_set_date(GValue *value, const GDate *date) {
  g_return_if_fail(PMF_VALUE_HOLDS_DATE(value));
  // NULL is accepted and means no date. A GDate that is not valid is refused, because
  // g_date_compare, used when date values are compared, needs valid dates.
  g_return_if_fail(date == nullptr || g_date_valid(date));
  // The value stores its own copy, so the caller still owns the date passed in.
  g_value_set_boxed(value, date);
}

const GDate *pmf_value_get_date(const GValue *value) {
  g_return_val_if_fail(PMF_VALUE_HOLDS_DATE(value), nullptr);
  return static_cast<const GDate *>(g_value_get_boxed(value));
}

void pmf_value_set_structure(GValue *value, const PmfStructure *structure) {
  g_return_if_fail(PMF_VALUE_HOLDS_STRUCTURE(value));
  g_value_set_boxed(value, structure);
}

const PmfStructure *pmf_value_get_structure(const GValue *value) {
  g_return_val_if_fail(PMF_VALUE_HOLDS_STRUCTURE(value), nullptr);
  return static_cast<const PmfStructure *>(g_value_get_boxed(value));
}

// dest must be zeroed, as G_VALUE_INIT does, because g_value_init refuses a value already in use.
// It takes the exact type of src, and the caller has to unset it or hand its contents on.
void pmf_value_init_and_copy(GValue *dest, const GValue *src) {
  g_return_if_fail(dest != nullptr);
  g_return_if_fail(G_IS_VALUE(src));
  g_value_init(dest, G_VALUE_TYPE(src));
  g_value_copy(src, dest);
}
